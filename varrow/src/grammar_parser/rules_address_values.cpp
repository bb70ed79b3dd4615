// Address values read whole for the message parser: a From or To value, a Contact or Record-Route list.
//
// Most such values have one shape: an optional display name, "<" SIP-URI ">", then ";name[=value]"
// parameters. For those the same byte reads that the first run of the rules uses (display name, URI head,
// URI parameters, header parameters) are made one after another, and the header is built straight from
// them: no run is set up, no record is emptied, written and read back, no rule is entered. These reads
// write nothing but the input's place, and leave the memo alone: the message parser keeps no record of an
// address value, only the header built. Whatever they do not take (a bare address, white space or a fold
// where the rules read LWS, a quoted parameter name that the rules would replace, anything after the last
// parameter) makes them decline, having kept nothing, and the value goes to its start rule as before.

#include <limits>

#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/uri/name_addr_header.h"
#include "varrow/utils/text_utils.h"

namespace varrow {

void GrammarParser::_beginWholeRead(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) text = {};
  _input = text;
  _inputLen = static_cast<int>(text.size());
}

int GrammarParser::_readNameAddr(int pos, std::optional<std::string>& display, std::shared_ptr<URI>& uri) const {
  // The header rules try a bare address first, which may match only where a scheme and its colon start.
  const int scheme = (_byte(pos + 3) | 0x20) == 's' ? pos + 4 : pos + 3;
  if ((_byte(pos) | 0x20) == 's' && (_byte(pos + 1) | 0x20) == 'i' && (_byte(pos + 2) | 0x20) == 'p' &&
      _byte(scheme) == ':')
    return -1;
  int p = pos;
  if (_byte(p) != '<') {
    std::string name;
    p = _readDisplayName(pos, name);
    if (p < 0 || _byte(p) != '<') return -1;  // no name at all: "<" after white space is read by LAQUOT
    display = std::move(name);
  }
  UriHeadSpan span;
  if (!_readSipUriHead(p + 1, span)) return -1;
  UriParamSpan read[kMaxDirectUriParams];
  int count = 0, end = span.end;
  // URI headers, and white space before the ">", are the rules' to read.
  if (_readUriParams(end, read, count) < 0 || _byte(end) != '>' || cs::lwsStart.has(_byte(end + 1))) return -1;
  UriHead head;
  _uriHeadOf(span, head);
  UriParams params;
  _takeUriParams(read, count, params);
  uri = std::make_shared<URI>(head.scheme, head.user, head.host, head.port, std::move(params));
  return end + 1;
}

std::shared_ptr<NameAddrHeader> GrammarParser::readFromTo(std::string_view text) {
  _beginWholeRead(text);
  std::optional<std::string> display;
  std::shared_ptr<URI> uri;
  int p = _readNameAddr(0, display, uri);
  if (p < 0) return nullptr;
  // The tag (a token) is the header's last parameter, as the rules add it after the generic ones; every
  // other name is kept in lower case, a name given again in its first place with its last value.
  std::optional<std::string> tag;
  UriParams params;
  PlainParam param;
  std::string lowered;
  while (_byte(p) == ';') {
    if (!_plainParam(p, param)) return nullptr;
    const std::string_view name = _input.substr(param.name, param.nameEnd - param.name);
    if (param.value < 0) {
      if (sameLetters(name, "tag")) return nullptr;
      params.set(lowerAsciiView(name, lowered), std::nullopt);
      p = param.nameEnd;
      continue;
    }
    const std::string_view value = _input.substr(param.value, param.valueEnd - param.value);
    if (sameLetters(name, "tag")) {
      if (value[0] == '"') return nullptr;
      tag.emplace(value);
    } else {
      params.set(lowerAsciiView(name, lowered), std::string(value));
    }
    p = param.valueEnd;
  }
  if (p != _inputLen) return nullptr;
  if (tag) params.append("tag", std::move(tag));
  return std::make_shared<NameAddrHeader>(std::move(uri), std::move(display), std::move(params));
}

bool GrammarParser::readAddressList(std::string_view text, bool contact) {
  _beginWholeRead(text);
  const std::size_t before = handedEntries.size();
  const EntryList kind = contact ? EntryList::Contact : EntryList::RecordRoute;
  for (int p = 0;;) {
    const int start = p;
    std::optional<std::string> display;
    std::shared_ptr<URI> uri;
    UriParams params;
    int lastGeneric = -1;
    p = _readNameAddr(p, display, uri);
    if (p >= 0) p = _readEntryParams(kind, p, params, lastGeneric, false);
    if (p < 0) break;
    handedEntries.push_back(
        AddressEntry{_input.substr(start, p - start),
                     std::make_shared<NameAddrHeader>(std::move(uri), std::move(display), std::move(params))});
    if (p == _inputLen) return true;
    // The comma between two values and the blanks after it; a line end after them is LWS for the rules.
    if (_byte(p) != ',') break;
    p = cs::wsp.span(_input, p + 1);
    if (_byte(p) == '\r') break;
  }
  handedEntries.resize(before);
  return false;
}

}  // namespace varrow

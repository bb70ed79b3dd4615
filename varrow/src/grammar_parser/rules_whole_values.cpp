// Header values read whole for the message parser: the start line of a request, From and To, Contact and
// Record-Route lists, Via, CSeq, Event and Content-Type.
//
// Most such values have one common shape (an address: an optional display name, "<" SIP-URI ">", then
// ";name[=value]" parameters; a Via: SIP/2.0/transport, a host and port, plain parameters). For those the
// same byte reads that the first run of the rules uses are made one after another, and the value is built
// straight from them: no run is set up, no record is emptied and filled, no rule is entered. The reads write
// nothing but the value they build and leave the parser's record and memo alone: the message keeps the
// value, and a record value (Via, CSeq, Event) is a new record holding exactly the fields the rules would
// have written into a fresh one. Whatever they do not take (a bare address, white space or a fold where the
// rules read LWS, URI headers, a parameter that the rules file elsewhere, anything after the last parameter)
// makes them decline, having kept nothing, and the value goes to its start rule as before.

#include <algorithm>
#include <limits>

#include "varrow/grammar_parser/block_pool.h"
#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/uri/name_addr_header.h"
#include "varrow/utils/text_utils.h"

namespace varrow {

void GrammarParser::_beginWholeRead(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) text = {};
  _input = text;
  _inputLen = static_cast<int>(text.size());
}

int GrammarParser::_plainSipUriEnd(int pos, UriHeadSpan& span, UriParamSpan* read, int& count) const {
  if (!_readSipUriHead(pos, span)) return -1;
  int end = span.end;
  // URI headers are the rules' to read.
  if (_readUriParams(end, read, count) < 0 || _byte(end) == '?') return -1;
  return end;
}

std::shared_ptr<URI> GrammarParser::_readPlainSipUri(int pos, int& end) const {
  UriHeadSpan span;
  UriParamSpan read[kMaxDirectUriParams];
  int count = 0;
  end = _plainSipUriEnd(pos, span, read, count);
  if (end < 0) return nullptr;
  UriHead head;
  _uriHeadOf(span, head);
  UriParams params;
  _takeUriParams(read, count, params);
  return std::allocate_shared<URI>(PooledAllocator<URI>(), head.scheme, head.user, head.host, head.port,
                                   std::move(params));
}

bool GrammarParser::readRequestLine(std::string_view text, std::string_view& method, std::shared_ptr<URI>& uri) {
  // Method SP SIP-URI SP SIP-Version. A method followed by a blank cannot begin the status line that the
  // rules try first.
  _beginWholeRead(text);
  const int methodEnd = _methodEnd(0);
  if (methodEnd < 0 || _byte(methodEnd) != ' ') return false;
  int end = -1;
  auto read = _readPlainSipUri(methodEnd + 1, end);
  if (!read || _byte(end) != ' ' || _sipVersionEnd(end + 1) < 0) return false;
  method = text.substr(0, static_cast<std::size_t>(methodEnd));
  uri = std::move(read);
  return true;
}

bool GrammarParser::readStatusLine(std::string_view text, int& code, std::string_view& reason) {
  // SIP-Version SP 3DIGIT SP Reason-Phrase.
  _beginWholeRead(text);
  const int p = _sipVersionEnd(0);
  if (p < 0 || _byte(p) != ' ' || !cs::digit.has(_byte(p + 1)) || !cs::digit.has(_byte(p + 2)) ||
      !cs::digit.has(_byte(p + 3)) || _byte(p + 4) != ' ')
    return false;
  const int end = _reasonPhraseEnd(p + 5);
  if (end < 0) return false;
  code = (_byte(p + 1) - '0') * 100 + (_byte(p + 2) - '0') * 10 + (_byte(p + 3) - '0');
  reason = text.substr(static_cast<std::size_t>(p + 5), static_cast<std::size_t>(end - p - 5));
  return true;
}

int GrammarParser::_readNameAddr(int pos, std::optional<std::string>* display, std::shared_ptr<URI>* uri) const {
  // The header rules try a bare address first, which may match only where a scheme and its colon start.
  const int scheme = (_byte(pos + 3) | 0x20) == 's' ? pos + 4 : pos + 3;
  if ((_byte(pos) | 0x20) == 's' && (_byte(pos + 1) | 0x20) == 'i' && (_byte(pos + 2) | 0x20) == 'p' &&
      _byte(scheme) == ':')
    return -1;
  int p = pos;
  if (_byte(p) != '<') {
    std::string name;
    p = _readDisplayName(pos, display ? &name : nullptr);
    if (p < 0 || _byte(p) != '<') return -1;  // no name at all: "<" after white space is read by LAQUOT
    if (display) *display = std::move(name);
  }
  int end = -1;
  if (uri) {
    *uri = _readPlainSipUri(p + 1, end);
    if (!*uri) return -1;
  } else {
    UriHeadSpan span;
    UriParamSpan read[kMaxDirectUriParams];
    int count = 0;
    end = _plainSipUriEnd(p + 1, span, read, count);
    if (end < 0) return -1;
  }
  // White space around the ">" is the rules' to read.
  if (_byte(end) != '>' || cs::lwsStart.has(_byte(end + 1))) return -1;
  return end + 1;
}

bool GrammarParser::_readFromToParts(std::string_view text, std::optional<std::string>* display,
                                     std::shared_ptr<URI>* uri, UriParams* params,
                                     std::optional<std::string_view>& tag) {
  _beginWholeRead(text);
  int p = _readNameAddr(0, display, uri);
  if (p < 0) return false;
  // The tag (a token) is the header's last parameter, as the rules add it after the generic ones; every
  // other name is kept in lower case, a name given again in its first place with its last value.
  PlainParam param;
  std::string lowered;
  while (_byte(p) == ';') {
    if (!_plainParam(p, param)) return false;
    const std::string_view name = _input.substr(param.name, param.nameEnd - param.name);
    if (param.value < 0) {
      if (sameLetters(name, "tag")) return false;
      if (params) params->set(lowerAsciiView(name, lowered), std::nullopt);
      p = param.nameEnd;
      continue;
    }
    const std::string_view value = _input.substr(param.value, param.valueEnd - param.value);
    if (sameLetters(name, "tag")) {
      if (value[0] == '"') return false;
      tag.emplace(value);
    } else if (params) {
      params->set(lowerAsciiView(name, lowered), std::string(value));
    }
    p = param.valueEnd;
  }
  return p == _inputLen;
}

std::shared_ptr<NameAddrHeader> GrammarParser::readFromTo(std::string_view text) {
  std::optional<std::string> display;
  std::shared_ptr<URI> uri;
  UriParams params;
  std::optional<std::string_view> tag;
  if (!_readFromToParts(text, &display, &uri, &params, tag)) return nullptr;
  if (tag) params.append("tag", std::string(*tag));
  return std::allocate_shared<NameAddrHeader>(PooledAllocator<NameAddrHeader>(), std::move(uri), std::move(display),
                                              std::move(params));
}

bool GrammarParser::checkFromTo(std::string_view text, std::optional<std::string_view>& tag) {
  tag.reset();
  return _readFromToParts(text, nullptr, nullptr, nullptr, tag);
}

bool GrammarParser::readAddressList(std::string_view text, bool contact, bool build) {
  _beginWholeRead(text);
  const std::size_t before = handedEntries.size();
  const EntryList kind = contact ? EntryList::Contact : EntryList::RecordRoute;
  for (int p = 0;;) {
    const int start = p;
    std::optional<std::string> display;
    std::shared_ptr<URI> uri;
    UriParams params;
    int lastGeneric = -1;
    p = _readNameAddr(p, build ? &display : nullptr, build ? &uri : nullptr);
    if (p >= 0) p = _readEntryParams(kind, p, build ? &params : nullptr, lastGeneric, false);
    if (p < 0) break;
    handedEntries.push_back(AddressEntry{
        _input.substr(start, p - start),
        build ? std::allocate_shared<NameAddrHeader>(PooledAllocator<NameAddrHeader>(), std::move(uri),
                                                     std::move(display), std::move(params))
              : nullptr});
    if (p == _inputLen) return true;
    // The comma between two values and the blanks after it; a line end after them is LWS for the rules.
    if (_byte(p) != ',') break;
    p = cs::wsp.span(_input, p + 1);
    if (_byte(p) == '\r') break;
  }
  handedEntries.resize(before);
  return false;
}

bool GrammarParser::_readViaParts(std::string_view text, ViaParts& via) {
  // One value: sent-protocol, a host name (kept as written) or an IPv4 address, ":" and up to five digits.
  _beginWholeRead(text);
  int p = _sentProtocolEnd(0);
  if (p < 0) return false;
  via.host = p;
  via.ipv4 = cs::digit.has(_byte(via.host));
  if (!via.ipv4 && !cs::alpha.has(_byte(via.host))) return false;
  p = via.ipv4 ? _ipv4End(via.host) : _hostnameEnd(via.host);
  if (p < 0) return false;
  via.hostEnd = p;
  via.port = -1;
  if (_byte(p) == ':') {
    const int digits = p + 1;
    if (!cs::digit.has(_byte(digits))) return false;
    p = std::min(cs::digit.span(_input, digits), digits + 5);
    via.port = static_cast<int>(parseInt(_input.substr(digits, p - digits)));
  }
  // branch= a token, received= an IPv4 address (the host then), rport with up to five digits (nothing
  // kept), any other name into the generic parameters; ttl= and maddr= and a branch in any other form are
  // the rules' to read. All is read before anything is written, each field once.
  PlainParam param;
  via.generics = 0;
  via.branch = via.branchEnd = -1;
  while (_byte(p) == ';') {
    if (!_plainParam(p, param)) return false;
    const std::string_view name = _input.substr(param.name, param.nameEnd - param.name);
    const bool token = param.value >= 0 && _byte(param.value) != '"';
    switch (viaParamOf(name, param.value >= 0, token)) {
      case ViaParam::Rules:
        return false;
      case ViaParam::Received:
        p = token ? _ipv4End(param.value) : -1;
        if (p < 0) return false;
        via.host = param.value;
        via.hostEnd = p;
        via.ipv4 = true;
        continue;
      case ViaParam::Rport:
        p = std::min(cs::digit.span(_input, param.value), param.value + 5);
        continue;
      case ViaParam::Branch:
        via.branch = param.value;
        p = via.branchEnd = param.valueEnd;
        continue;
      case ViaParam::Generic:
        break;
    }
    // A branch in any other form also sets the record's branch: left to the rules.
    if (sameLetters(name, "branch") || via.generics == kMaxDirectUriParams) return false;
    via.generic[via.generics++] = ViaParts::Span{param.name, param.nameEnd, param.value, param.valueEnd};
    p = param.value < 0 ? param.nameEnd : param.valueEnd;
  }
  return p == _inputLen;  // a second value, white space, anything else: the rules
}

std::shared_ptr<ParsedData> GrammarParser::readVia(std::string_view text) {
  ViaParts via;
  if (!_readViaParts(text, via)) return nullptr;
  auto record = makeParsedData();
  ParsedData& d = *record;
  d.protocol.emplace("SIP");
  d.host.emplace(_input.substr(via.host, via.hostEnd - via.host));
  d.host_type.emplace(via.ipv4 ? "IPv4" : "domain");
  if (via.port >= 0) d.port = via.port;
  if (via.branch >= 0) d.branch.emplace(_input.substr(via.branch, via.branchEnd - via.branch));
  std::string lowered;
  for (int i = 0; i < via.generics; ++i) {
    const ViaParts::Span& g = via.generic[i];
    const std::string_view key = lowerAsciiView(_input.substr(g.name, g.nameEnd - g.name), lowered);
    d.ensureParams().set(key, g.value < 0 ? Value() : Value(_input.substr(g.value, g.valueEnd - g.value)));
  }
  return record;
}

bool GrammarParser::readViaBranch(std::string_view text, std::optional<std::string_view>& branch) {
  ViaParts via;
  if (!_readViaParts(text, via)) return false;
  if (via.branch >= 0)
    branch.emplace(_input.substr(via.branch, via.branchEnd - via.branch));
  else
    branch.reset();
  return true;
}

bool GrammarParser::_readCSeqParts(std::string_view text, int& method, int& methodEnd, std::int64_t& number) {
  // Digits, blanks and a method the Method rule takes whole.
  _beginWholeRead(text);
  const int digitsEnd = cs::digit.span(_input, 0);
  method = cs::wsp.span(_input, digitsEnd);
  if (digitsEnd == 0 || method == digitsEnd) return false;
  methodEnd = _methodEnd(method);
  const auto read = parseDecimal(_input.substr(0, digitsEnd));
  if (methodEnd < 0 || !read) return false;
  number = *read;
  return true;
}

std::shared_ptr<ParsedData> GrammarParser::readCSeq(std::string_view text) {
  int method = 0, end = 0;
  std::int64_t number = 0;
  if (!_readCSeqParts(text, method, end, number)) return nullptr;
  auto record = makeParsedData();
  record->cseq = number;
  record->method_text.emplace(_input.substr(method, end - method));
  return record;
}

bool GrammarParser::readCSeqParts(std::string_view text, std::int64_t& number, std::string_view& method) {
  int start = 0, end = 0;
  if (!_readCSeqParts(text, start, end, number)) return false;
  method = _input.substr(start, end - start);
  return true;
}

std::shared_ptr<ParsedData> GrammarParser::readEvent(std::string_view text) {
  // Dot-joined token runs, lower-cased, with no parameter after them.
  _beginWholeRead(text);
  if (!cs::tokenNoDot.has(_byte(0))) return nullptr;
  int end = cs::tokenNoDot.span(_input, 0);
  while (_byte(end) == '.' && cs::tokenNoDot.has(_byte(end + 1))) end = cs::tokenNoDot.span(_input, end + 1);
  if (_byte(end) == ';' || cs::lwsStart.has(_byte(end))) return nullptr;
  auto record = makeParsedData();
  const std::string_view type = _input.substr(0, end);
  std::string& event = record->event.emplace(type);
  if (hasUpperAscii(type)) lowerAsciiInPlace(event);
  return record;
}

std::optional<std::string_view> GrammarParser::readMediaType(std::string_view text) {
  _beginWholeRead(text);
  int subtype = -1;
  bool typeToken = false;
  const int end = _mediaTypeEnd(0, subtype, typeToken);
  if (end < 0) return std::nullopt;
  return text.substr(0, static_cast<std::size_t>(end));
}

}  // namespace varrow

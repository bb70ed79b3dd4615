// Direct reads of the common shapes of address and Via parameters, display names and sent-protocols.
//
// Used only in the first run of a parse (no failure records) and only below rules that collect no
// structural values. Each read makes exactly the record writes, in the same order, and leaves the cursor
// where the rules would; for every memoised rule with an action that the rules would enter, it first makes
// sure that the rule's memo would neither answer nor be switched on there, and then leaves the rule's mark.
// On anything else it writes nothing and leaves the input to the rules.

#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/utils/text_utils.h"

#include <algorithm>

namespace varrow {

bool GrammarParser::_plainParam(int pos, PlainParam& p) const {
  // SEMI may take white space on either side; EQUAL too: those are left to the rules.
  if (_byte(pos) != ';' || !cs::token.has(_byte(pos + 1))) return false;
  p.name = pos + 1;
  const int e = cs::token.span(_input, p.name + 1);
  p.nameEnd = e;
  p.value = p.valueEnd = -1;
  const int c = _byte(e);
  if (cs::lwsStart.has(c)) return false;
  if (c != '=') return true;
  const int v = e + 1, first = _byte(v);
  if (cs::token.has(first)) {
    p.value = v;
    p.valueEnd = cs::token.span(_input, v + 1);
    return true;
  }
  if (first != '"') return false;
  const int q = cs::plainQuoted.span(_input, v + 1);
  if (_byte(q) != '"') return false;
  p.value = v;
  p.valueEnd = q + 1;
  return true;
}

bool GrammarParser::_directParams(ParamList kind) {
  if (_report || _collect) return false;
  PlainParam p;
  while (_ch == ';' && _plainParam(_cursor, p) && _directParam(kind, p)) {
  }
  if (_ch == ';' || cs::lwsStart.has(_ch)) return false;
  success = true;  // what the repetition of the rules would leave
  return true;
}

int GrammarParser::_qvalueEnd(int pos, double& q) const {
  // At most three decimals: their integer over a power of ten is one correctly rounded division, the same
  // double as reading the decimal text.
  int p = pos + 1, digits = 0, places = 0;
  if (_byte(p) == '.') {
    ++p;
    for (; places < 3 && cs::digit.has(_byte(p)); ++places, ++p) digits = digits * 10 + (_byte(p) - '0');
  }
  static constexpr double kScale[] = {1.0, 10.0, 100.0, 1000.0};
  q = digits / kScale[places];
  return p;
}

bool GrammarParser::_directParam(ParamList kind, const PlainParam& p) {
  ParsedData& d = *_parsedData;
  const std::string_view name = _input.substr(p.name, p.nameEnd - p.name);
  const bool token = p.value >= 0 && _byte(p.value) != '"';
  const std::string_view value = token ? _input.substr(p.value, p.valueEnd - p.value) : std::string_view();
  switch (kind) {
    case ParamList::FromTo: {
      const bool tag = token && sameLetters(name, "tag");
      if (!_memoFree(R_tag_param, p.name) || (!tag && !_memoFree(R_generic_param, p.name))) return false;
      _markEntry(R_tag_param, p.name);
      if (!tag) return _directGenericParam(p);
      d.tag = std::string(value);
      _setCursor(p.valueEnd);
      return true;
    }
    case ParamList::Via:
      switch (viaParamOf(name, p.value >= 0, token)) {
        case ViaParam::Rules:
          return false;
        case ViaParam::Received: {
          const int end = token ? _ipv4End(p.value) : -1;
          if (end < 0 || !_memoFree(R_IPv4address, p.value)) return false;
          _markEntry(R_IPv4address, p.value);
          d.host = std::string(_input.substr(p.value, end - p.value));
          d.host_type = "IPv4";
          _setCursor(end);
          return true;
        }
        case ViaParam::Rport:
          // Up to five digits, none at all included; nothing is recorded.
          _setCursor(std::min(cs::digit.span(_input, p.value), p.value + 5));
          return true;
        case ViaParam::Branch:
          d.branch = std::string(value);
          _setCursor(p.valueEnd);
          return true;
        case ViaParam::Generic:
          return _directGenericParam(p);
      }
  }
  return false;
}

GrammarParser::ViaParam GrammarParser::viaParamOf(std::string_view name, bool hasValue, bool token) {
  switch (name[0] | 0x20) {
    case 't':
      if (sameLetters(name, "ttl")) return ViaParam::Rules;
      break;
    case 'm':
      if (sameLetters(name, "maddr")) return ViaParam::Rules;
      break;
    case 'r':
      if (hasValue && sameLetters(name, "received")) return ViaParam::Received;
      if (hasValue && sameLetters(name, "rport")) return ViaParam::Rport;
      break;
    case 'b':
      if (token && sameLetters(name, "branch")) return ViaParam::Branch;
      break;
    default:
      break;
  }
  return ViaParam::Generic;
}

int GrammarParser::_readEntryParams(EntryList kind, int pos, UriParams* params, int& lastGeneric,
                                    bool memoChecks) const {
  auto giveUp = [&] {
    if (params) params->clear();
    return -1;
  };
  // Record-Route parameters are all generic ones, each read through rr_param.
  const bool contact = kind == EntryList::Contact;
  lastGeneric = -1;
  PlainParam p;
  std::string lowered;
  while (_byte(pos) == ';') {
    if (!_plainParam(pos, p)) return giveUp();
    const std::string_view name = _input.substr(p.name, p.nameEnd - p.name);
    const bool token = p.value >= 0 && _byte(p.value) != '"';
    if (contact && token && name == "q" && _byte(p.value) == '0') {
      // The text of the number the rules record: no trailing zeros, "0.0" at least.
      double q = 0;
      pos = _qvalueEnd(p.value, q);
      int end = pos;
      while (end > p.value + 2 && _input[end - 1] == '0') --end;
      if (params)
        params->set("q", end > p.value + 2 ? std::string(_input.substr(p.value, end - p.value)) : std::string("0.0"));
    } else if (contact && token && cs::digit.has(_byte(p.value)) && sameLetters(name, "expires")) {
      pos = cs::digit.span(_input, p.value);
      // Up to 18 digits cannot pass the 64-bit range; beyond it the rules decide. The count's text has no
      // leading zeros.
      if (pos - p.value > 18 && !parseDecimal(_input.substr(p.value, pos - p.value))) return giveUp();
      int first = p.value;
      while (first < pos - 1 && _input[first] == '0') ++first;
      if (params) params->set("expires", std::string(_input.substr(first, pos - first)));
    } else {
      // "branch" also sets the record's branch: left to the rules.
      if (sameLetters(name, "branch") ||
          (memoChecks && (!_memoFree(R_generic_param, p.name) || (!contact && !_memoFree(R_rr_param, p.name)))))
        return giveUp();
      lastGeneric = p.name;
      pos = p.value < 0 ? p.nameEnd : p.valueEnd;
      if (!params) continue;
      const std::string_view key = lowerAsciiView(name, lowered);
      if (p.value < 0)
        params->set(key, std::nullopt);
      else
        params->set(key, std::string(_input.substr(p.value, p.valueEnd - p.value)));
    }
  }
  if (cs::lwsStart.has(_byte(pos))) return giveUp();
  return pos;
}

bool GrammarParser::_directEntryParams(EntryList kind, UriParams& params) {
  // A list the rules have to finish is read by them from its start, into the record, as always; so is any
  // list when the record already holds parameters. A list read here never passes through the record, whose
  // parameters the entry would clear anyway. generic_param's mark is left only once the whole list is
  // known to be read here (the rules entering it at a marked position would switch its memo on), and only
  // the last one: each entry overwrites the mark.
  if (_report || _collect) return false;
  if (_parsedData->params && !_parsedData->params->empty()) return false;
  int lastGeneric = -1;
  const int pos = _readEntryParams(kind, _cursor, &params, lastGeneric, true);
  if (pos < 0) return false;
  if (lastGeneric >= 0) {
    if (kind == EntryList::RecordRoute) _markEntry(R_rr_param, lastGeneric);
    _markEntry(R_generic_param, lastGeneric);
  }
  _setCursor(pos);
  success = true;  // what the repetition of the rules would leave
  return true;
}

bool GrammarParser::_directGenericParam(const PlainParam& p) {
  if (!_memoFree(R_generic_param, p.name)) return false;
  _markEntry(R_generic_param, p.name);
  const std::string_view name = _input.substr(p.name, p.nameEnd - p.name);
  if (p.value < 0) {
    _storeGenericParam(toLowerAscii(name), Value());
    _setCursor(p.nameEnd);
  } else {
    _storeGenericParam(toLowerAscii(name), Value(_input.substr(p.value, p.valueEnd - p.value)));
    _setCursor(p.valueEnd);
  }
  return true;
}

int GrammarParser::_readDisplayName(int pos, std::string* name) const {
  // White space that a line end follows is left to the rules.
  auto skipWsp = [&](int q) { return cs::wsp.span(_input, q); };
  auto tokenEnd = [&](int q) { return cs::token.span(_input, q); };
  int p = skipWsp(pos);
  if (_byte(p) == '\r') return -1;
  if (cs::token.has(_byte(p))) {
    int e = tokenEnd(p);
    if (name) name->assign(_input.substr(p, e - p));
    p = e;
    for (;;) {  // *( LWS token ), the words joined by one space
      const int q = skipWsp(p);
      if (_byte(q) == '\r') return -1;
      if (q == p || !cs::token.has(_byte(q))) break;
      e = tokenEnd(q);
      if (name) {
        *name += ' ';
        name->append(_input.substr(q, e - q));
      }
      p = e;
    }
  } else if (_byte(p) == '"') {
    const int content = p + 1;
    const int q = cs::plainQuoted.span(_input, content);
    if (_byte(q) != '"') return -1;
    if (name) name->assign(_input.substr(content, q - content));
    p = q + 1;
  } else {
    return -2;  // neither words nor a quoted string
  }
  p = skipWsp(p);
  if (_byte(p) == '\r') return -1;
  return p;
}

bool GrammarParser::_directDisplayName(Value& out) {
  std::string name;
  const int end = _readDisplayName(_cursor, &name);
  if (end == -1) return false;
  if (end == -2) {
    success = false;  // the rule fails, having written nothing
    out = Value();
    return true;
  }
  _setCursor(end);
  _parsedData->display_name = name;
  success = true;
  out = Value(std::move(name));
  return true;
}

bool GrammarParser::_directViaHost() {
  // IPv4address, IPv6reference and hostname are tried in turn, all at the same position.
  const int start = _cursor;
  if (cs::digit.has(_ch)) {
    const int end = _ipv4End(start);
    if (end < 0 || !_memoFree(R_IPv4address, start)) return false;
    _markEntry(R_IPv4address, start);
    ParsedData& d = *_parsedData;
    d.host = std::string(_input.substr(start, end - start));
    d.host_type = "IPv4";
    _setCursor(end);
    success = true;
    return true;
  }
  if (!cs::alpha.has(_ch)) return false;
  const int p = _hostnameEnd(start);
  if (p < 0) return false;
  if (!_memoFree(R_IPv4address, start) || !_memoFree(R_IPv6reference, start) || !_memoFree(R_hostname, start))
    return false;
  _markEntry(R_IPv4address, start);
  _markEntry(R_IPv6reference, start);
  _markEntry(R_hostname, start);
  // hostname records the name in lower case, and the sent-by rule then the name as written, case kept.
  ParsedData& d = *_parsedData;
  d.host = std::string(_input.substr(start, p - start));
  d.host_type = "domain";
  _setCursor(p);
  success = true;
  return true;
}

bool GrammarParser::_directViaPort() {
  // ":" and up to five digits, no white space.
  if (_ch != ':' || !cs::digit.has(_byte(_cursor + 1))) return false;
  const int start = _cursor + 1, end = std::min(cs::digit.span(_input, start), start + 5);
  std::int64_t port = 0;
  for (int i = start; i < end; ++i) port = port * 10 + (_input[i] - '0');
  _parsedData->port = port;
  _setCursor(end);
  success = true;
  return true;
}

Value GrammarParser::_listComma() {
  if (_report || cs::lwsStart.has(_ch)) return _parse_COMMA();
  if (_ch != ',') return _fail();
  _advance(1);
  if (cs::lwsStart.has(_ch)) {
    // LWS: the white space, unless a line end follows it.
    const int p = cs::wsp.span(_input, _cursor);
    if (_byte(p) == '\r')
      _parse_LWS();
    else
      _setCursor(p);
  }
  success = true;
  return _collect ? Value(",") : Value();
}

bool GrammarParser::_directSentProtocol() {
  const int end = _sentProtocolEnd(_cursor);
  if (end < 0) return false;
  _parsedData->protocol = "SIP";
  _setCursor(end);
  return true;
}

int GrammarParser::_sentProtocolEnd(int start) const {
  // "SIP" "/" version "/" transport LWS, with no white space around the slashes.
  if ((_byte(start) | 0x20) != 's' || (_byte(start + 1) | 0x20) != 'i' || (_byte(start + 2) | 0x20) != 'p' ||
      _byte(start + 3) != '/' || !cs::token.has(_byte(start + 4)))
    return -1;
  int p = cs::token.span(_input, start + 5);
  if (_byte(p) != '/' || !cs::token.has(_byte(p + 1))) return -1;
  const int transport = p + 1;
  p = cs::token.span(_input, transport + 1);
  // A transport that one of the literals only begins is cut short by it: left to the rules. The literals
  // are told apart by their first letter, but for "tcp" and "tls".
  const std::string_view written = _input.substr(transport, p - transport);
  if (written.size() > 3) {
    switch (written[0] | 0x20) {
      case 'u':
        if (startsWithLetters(written, "udp")) return -1;
        break;
      case 't':
        if (startsWithLetters(written, "tcp") || startsWithLetters(written, "tls")) return -1;
        break;
      case 's':
        if (written.size() > 4 && startsWithLetters(written, "sctp")) return -1;
        break;
    }
  }
  if (!cs::wsp.has(_byte(p))) return -1;
  p = cs::wsp.span(_input, p);
  if (_byte(p) == '\r') return -1;
  return p;
}

}  // namespace varrow

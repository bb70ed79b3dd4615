// Ports, SIP and SIPS URIs, URI parameters and URI headers.

#include "varrow/grammar_parser/expect.h"
#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/uri/name_addr_header.h"
#include "varrow/uri/uri.h"
#include "varrow/utils/text_utils.h"

#include <span>

namespace varrow {
namespace {

constexpr const char* kExpPort[] = {"DIGIT"};
constexpr const char* kExpHostport[] = {"host"};
constexpr const char* kExpUriScheme[] = {"uri_scheme"};
constexpr const char* kExpSips[] = {"sips"};
constexpr const char* kExpSip[] = {"sip"};
constexpr const char* kExpUserinfo[] = {"@"};
constexpr const char* kExpUser[] = {"user"};
constexpr const char* kExpUserUnreserved[] = {"user_unreserved"};
constexpr const char* kExpUriParameters[] = {";"};
constexpr const char* kExpUriParameter[] = {"uri_parameter"};
constexpr const char* kExpTransportParam[] = {"transport="};
constexpr const char* kExpUserParam[] = {"user="};
constexpr const char* kExpMethodParam[] = {"method="};
constexpr const char* kExpTtlParam[] = {"ttl="};
constexpr const char* kExpMaddr[] = {"maddr="};
constexpr const char* kExpLr[] = {"lr"};
constexpr const char* kExpParamchar[] = {"paramchar"};
constexpr const char* kExpParamUnreserved[] = {"param_unreserved"};
constexpr const char* kExpHeaders[] = {"?"};
constexpr const char* kExpHeader[] = {"header"};
constexpr const char* kExpHnvUnreserved[] = {"hnv_unreserved"};

constexpr CharSet kUserUnreserved{{'&', '&'}, {'=', '='}, {'+', '+'}, {'$', '$'},
                                  {',', ','}, {';', ';'}, {'?', '?'}, {'/', '/'}};
constexpr CharSet kPasswordExtra{{'&', '&'}, {'=', '='}, {'+', '+'}, {'$', '$'}, {',', ','}};
constexpr CharSet kParamUnreserved{{'[', '['}, {']', ']'}, {'/', '/'}, {':', ':'},
                                   {'&', '&'}, {'+', '+'}, {'$', '$'}};
constexpr CharSet kHnvUnreserved{{'[', '['}, {']', ']'}, {'/', '/'}, {'?', '?'},
                                 {':', ':'}, {'+', '+'}, {'$', '$'}};
constexpr CharSet kParamchar = kParamUnreserved | cs::unreserved | single('%');
// The bytes of a host name's label after its first.
constexpr CharSet kLabelChar{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {'-', '-'}, {'_', '_'}};
constexpr CharSet kUserChar = cs::unreserved | kUserUnreserved;
constexpr CharSet kPasswordChar = cs::unreserved | kPasswordExtra;
constexpr CharSet kParamcharPlain = kParamUnreserved | cs::unreserved;
constexpr CharSet kHnameCharPlain = kHnvUnreserved | cs::unreserved;
constexpr CharSet kHnameChar = kHnvUnreserved | cs::unreserved | single('%');

// The values of transport= and user= that their rules name, in the order they try them.
constexpr std::string_view kTransportLiterals[] = {"udp", "tcp", "sctp", "tls"};
// The stored forms of the parameter names with rules of their own that the direct read takes.
enum LiteralName { kTransportName, kUserName, kLrName };
constexpr std::string_view kLiteralNames[] = {"transport", "user", "lr"};
constexpr std::string_view kUserLiterals[] = {"phone", "ip"};

// `text` in ASCII lower case is `lowered`.
bool sameLowered(std::string_view text, std::string_view lowered) {
  if (text.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] | 0x20) : text[i];
    if (c != lowered[i]) return false;
  }
  return true;
}


}  // namespace

Value GrammarParser::_parse_port() {
  return rule(R_port, false, kNoToken, kExpPort, [&]() -> Value {
    if (!_report) {  // up to five digits, read directly: DIGIT is pure without failure records
      const int start = _cursor;
      int end = start;
      while (end - start < 5 && cs::digit.has(_byte(end))) ++end;
      _parsedData->port = parseInt(_input.substr(start, end - start));
      _setCursor(end);
      success = true;
      return Value();
    }
    Seq s(*this);
    for (int i = 0; i < 5; ++i) opt([&] { return _parse_DIGIT(); });
    _parsedData->port = parseInt(_text());
    success = true;
    return Value();
  });
}

Value GrammarParser::_parse_hostport() {
  return rule(R_hostport, true, kNoToken, kExpHostport, [&]() -> Value {
    Seq s(*this);
    Value host = _parse_host();
    if (!success) return s.fail();
    Value port = opt([&]() -> Value {
      Seq p(*this);
      Value colon = _matchChar(':', ":");
      if (!success) return p.fail();
      Value digits = _parse_port();
      return _list({colon, digits});
    });
    return _list({host, port});
  });
}

Value GrammarParser::_buildUri(bool withParams, UriHead* head, ParamMap* params) {
  ParsedData& d = *_parsedData;
  try {
    // Both callers clear the record's fields right after: the URI takes them over, parameter texts included.
    UriHead fromRecord;
    if (!head) {
      if (!d.host) return Value(-1);  // a later value must not inherit what this one wrote
      fromRecord.scheme = d.scheme ? std::string_view(*d.scheme) : std::string_view("sip");
      if (d.user) fromRecord.user = *d.user;
      fromRecord.host = *d.host;
      if (d.port) fromRecord.port = static_cast<int>(*d.port);
      head = &fromRecord;
    }
    // The record's parameter names are lower case and distinct already.
    ParamMap taken;
    if (!params && withParams && d.uri_params) {
      taken.reserve(d.uri_params->size());
      for (auto& [key, value] : *d.uri_params)
        taken.append(key, value.isText() ? std::optional<std::string>(value.takeText()) : parameterText(value));
      params = &taken;
    }
    auto uri = std::make_shared<URI>(head->scheme, head->user, head->host, head->port,
                                     params ? std::move(*params) : ParamMap());
    if (withParams)
      for (const auto& [name, values] : d.uri_headers) uri->setHeader(name, values);
    d.uri = uri;
    return Value(std::move(uri));
  } catch (const std::exception&) {
    // A later value must not inherit what this one wrote.
    return Value(-1);
  }
}

// scheme ":" [userinfo] hostport of the common shape at `start`, by its places in the input: a hostname,
// or an IPv4 address where a digit starts what is no hostname, or an IPv6 reference that its rule reads
// directly too (no dot in it). False for any other shape (a host token, an IPv6 reference with dots, a
// missing colon). Reads only.
bool GrammarParser::_readSipUriHead(int start, UriHeadSpan& span) const {
  span.scheme = "sip";
  int p = start + 3;
  if (_inputLen - start >= 4 && (_byte(start + 3) | 0x20) == 's') {
    span.scheme = "sips";
    ++p;
  }
  if (_inputLen - start < 4 || (_byte(start) | 0x20) != 's' || (_byte(start + 1) | 0x20) != 'i' ||
      (_byte(start + 2) | 0x20) != 'p' || _byte(p) != ':')
    return false;
  // userinfo: ["+"] user [":" password] "@". A password is read even when no "@" follows.
  span.userinfo = ++p;
  span.user = span.userEnd = span.password = span.passwordEnd = -1;
  span.host = span.userinfo;
  span.hasUser = false;
  if (const int c = _byte(p); c == '+' || kUserChar.has(c) || c == '%') {
    span.user = p + (c == '+' ? 1 : 0);
    span.userEnd = _scanEscaped(span.user, kUserChar);
    if (span.userEnd > span.user) {
      int at = span.userEnd;
      if (_byte(at) == ':') {
        span.password = at + 1;
        span.passwordEnd = at = _scanEscaped(span.password, kPasswordChar);
      }
      if (_byte(at) == '@') {
        span.hasUser = true;
        span.host = at + 1;
      }
    }
  }
  const int host = span.host;
  span.ipv6 = _byte(host) == '[';
  span.ipv4 = false;
  if (span.ipv6) {
    if (_dotAhead(host + 1)) return false;
    span.hostEnd = _ipv6End(host + 1);
    if (span.hostEnd < 0 || _byte(span.hostEnd) != ']') return false;
    ++span.hostEnd;
  } else {
    // A dotted quad that no label byte or further label follows is no hostname (whose last label starts
    // with a letter): it is read as the IPv4 address without reading it as a name first.
    const int quadEnd = cs::digit.has(_byte(host)) ? _ipv4End(host) : -1;
    const bool nameGoesOn = quadEnd >= 0 && (kLabelChar.has(_byte(quadEnd)) ||
                                             (_byte(quadEnd) == '.' && cs::alphanum.has(_byte(quadEnd + 1))));
    span.hostEnd = quadEnd >= 0 && !nameGoesOn ? -1 : _hostnameEnd(host);
    span.ipv4 = span.hostEnd < 0 && cs::digit.has(_byte(host));
    if (span.ipv4) span.hostEnd = quadEnd >= 0 ? quadEnd : _ipv4End(host);
    if (span.hostEnd < 0) return false;
  }
  // The port: up to five digits, none at all reading as 0.
  span.end = span.hostEnd;
  span.port.reset();
  if (_byte(span.end) == ':') {
    const int digits = ++span.end;
    int port = 0;
    for (int c = _byte(span.end); span.end - digits < 5 && cs::digit.has(c); c = _byte(++span.end))
      port = port * 10 + (c - '0');
    span.port = port;
  }
  return true;
}

void GrammarParser::_uriHeadOf(const UriHeadSpan& span, UriHead& head) const {
  auto view = [&](int from, int to) { return std::string_view(_input.data() + from, to - from); };
  head.scheme = span.scheme;
  if (span.hasUser) {
    // Escapes that do not decode to valid UTF-8 keep their text.
    const std::string_view user = view(span.user, span.userEnd);
    if (user.find('%') == std::string_view::npos) {
      head.user = view(span.userinfo, span.userEnd);  // with its "+"
    } else {
      head.decoded = (span.user > span.userinfo ? "+" : "") + decodeURIComponent(user);
      head.user = head.decoded;
    }
  }
  head.host = view(span.host, span.hostEnd);  // lowered by the URI, as the rules' host is
  head.port = span.port;
}

// The head read in one pass into `head`, for the first run without structural values. Everything is
// checked before anything is written, so a shape it does not take leaves all as it was for the rules. The
// memoised rules it stands in for get the entry marks the rules would set; where one of them has its memo
// on or was entered here before, the rules read it. Of the record's fields only the password is written:
// the rules' scheme, user, host, host type and port are cleared again once the URI is built, so the URI is
// built from `head` instead.
bool GrammarParser::_directSipUriHead(UriHead& head) {
  const int start = _cursor;
  UriHeadSpan span;
  if (!_readSipUriHead(start, span)) return false;
  const int host = span.host;
  if (!_memoFree(R_uri_scheme, start) || !_memoFree(R_userinfo, span.userinfo) || !_memoFree(R_hostport, host) ||
      !_memoFree(R_host, host) ||
      (span.ipv6 ? !_memoFree(R_IPv6reference, host) || !_memoFree(R_IPv6address, host + 1)
                 : !_memoFree(R_hostname, host)) ||
      (span.ipv4 && !_memoFree(R_IPv4address, host)))
    return false;
  _markEntry(R_uri_scheme, start);
  _markEntry(R_userinfo, span.userinfo);
  _markEntry(R_hostport, host);
  _markEntry(R_host, host);
  if (span.ipv6) {
    _markEntry(R_IPv6reference, host);
    _markEntry(R_IPv6address, host + 1);
  } else {
    _markEntry(R_hostname, host);
  }
  if (span.ipv4) _markEntry(R_IPv4address, host);

  if (span.password >= 0)
    _parsedData->password = std::string_view(_input.data() + span.password, span.passwordEnd - span.password);
  _uriHeadOf(span, head);
  _setCursor(span.end);
  success = true;
  return true;
}

// uri-scheme ":" [ userinfo ] hostport through the rules; false when a part fails.
bool GrammarParser::_sipUriHeadByRules(Value& scheme, Value& colon, Value& user, Value& hostport) {
  scheme = _parse_uri_scheme();
  if (!success) return false;
  colon = _lit(':', ":");
  if (!success) return false;
  user = opt([&] { return _parse_userinfo(); });
  hostport = _parse_hostport();
  return success;
}

Value GrammarParser::_parse_SIP_URI_noparams() {
  return rule(R_SIP_URI_noparams, false, kNoToken, kExpUriScheme, [&]() -> Value {
    if (_ch != 's' && _ch != 'S') return _fail();
    Seq s(*this);
    Value scheme, colon, user, hostport;
    UriHead head;
    const bool direct = !_report && !_collect && _directSipUriHead(head);
    if (!direct && !_sipUriHeadByRules(scheme, colon, user, hostport)) return s.fail();
    Value built = _buildUri(false, direct ? &head : nullptr);
    ParsedData& d = *_parsedData;
    d.scheme.reset();
    d.user.reset();
    d.host.reset();
    d.host_type.reset();
    d.port.reset();
    if (built.isFailureMarker()) return built;
    return _list({scheme, colon, user, hostport});
  });
}

Value GrammarParser::_parse_SIP_URI() {
  return rule(R_SIP_URI, true, kNoToken, kExpUriScheme, [&]() -> Value {
    const bool saved = _collect;
    if (_sipUriStart) _collect = _plain;
    struct Restore {
      bool& flag;
      bool value;
      ~Restore() { flag = value; }
    } restore{_collect, saved};
    if (_ch != 's' && _ch != 'S') return _fail();
    Seq s(*this);
    Value scheme, colon, user, hostport, params, headers;
    UriHead head;
    const bool direct = !_report && !_collect;
    const bool directHead = direct && _directSipUriHead(head);
    if (!directHead && !_sipUriHeadByRules(scheme, colon, user, hostport)) return s.fail();
    ParsedData& d = *_parsedData;
    // The parameters go straight into the URI's map where the record holds none; the record's map is cleared
    // below in any case.
    ParamMap read;
    bool readAll = false;
    if (direct && (!d.uri_params || d.uri_params->empty())) {
      readAll = _directUriParameters(read);
      if (!readAll) _parse_uri_parameters();
    } else {
      params = _parse_uri_parameters();
    }
    if (_ch == '?') headers = opt([&] { return _parse_headers(); });  // which fails on anything else
    Value built = _buildUri(true, directHead ? &head : nullptr, readAll ? &read : nullptr);
    d.scheme.reset();
    d.user.reset();
    d.host.reset();
    d.host_type.reset();
    d.port.reset();
    d.uri_params.reset();
    if (!d.uri_headers.empty()) d.uri_headers = {};  // mostly empty already: no map to move in and drop
    if (built.isFailureMarker()) return built;
    if (_sipUriStart) return built;
    if (!_collect) return Value();
    return _list({scheme, colon, user, hostport, params, headers});
  });
}

Value GrammarParser::_parse_uri_scheme() {
  return rule(R_uri_scheme, true, T_uri_scheme, kExpUriScheme, [&]() -> Value {
    if (_ch != 's' && _ch != 'S') return _fail();
    if (!_report) {  // the two scheme rules inline: they record nothing else and are not memoised
      if (_matchLiteral("sips", true))
        _parsedData->scheme = "sips";
      else if (_matchLiteral("sip", true))
        _parsedData->scheme = "sip";
      return Value();
    }
    _parse_uri_scheme_sips();
    if (success) return Value();
    _parse_uri_scheme_sip();
    return Value();
  });
}

Value GrammarParser::_parse_uri_scheme_sips() {
  return rule(R_uri_scheme_sips, false, kNoToken, kExpSips, [&]() -> Value {
    _matchLiteral("sips", true);
    if (!success) return {};
    _parsedData->scheme = "sips";
    return Value();
  });
}

Value GrammarParser::_parse_uri_scheme_sip() {
  return rule(R_uri_scheme_sip, false, kNoToken, kExpSip, [&]() -> Value {
    _matchLiteral("sip", true);
    if (!success) return {};
    _parsedData->scheme = "sip";
    return Value();
  });
}

Value GrammarParser::_parse_userinfo() {
  return rule(R_userinfo, true, kNoToken, kExpUserinfo, [&]() -> Value {
    if (_ch != '+' && !cs::unreserved.has(_ch) && _ch != '%' && !kUserUnreserved.has(_ch)) return _fail();
    Seq s(*this);
    const int beforePlus = _cursor;
    opt([&] { return _matchChar('+', "+"); });
    const bool plus = _cursor != beforePlus;
    const int userStart = _cursor;
    _parse_user();
    if (!success) return s.fail();
    const std::string_view user = _input.substr(userStart, _cursor - userStart);
    opt([&]() -> Value {
      Seq p(*this);
      _matchChar(':', ":");
      if (!success) return p.fail();
      return _parse_password();
    });
    _lit('@', "@");
    if (!success) return s.fail();
    // Escapes that do not decode to valid UTF-8 keep their text.
    std::string decoded = decodeURIComponent(user);
    if (plus) decoded.insert(0, "+");
    if (!_collect) {  // the value is an element of the SIP URI's structural list: only the record needs it
      _parsedData->user = std::move(decoded);
      return Value();
    }
    _parsedData->user = decoded;
    return Value(std::move(decoded));
  });
}

Value GrammarParser::_parse_user() {
  return rule(R_user, false, kNoToken, kExpUser, [&]() -> Value {
    // The list of pieces is read by nobody: scan the bytes. A run that records failures goes through the
    // escape rule, whose failure inside a malformed escape the report must name.
    if (!_collect && !_report) {
      const int end = _scanEscaped(_cursor, kUserChar);
      if (end == _cursor) return _fail();
      _setCursor(end);
      success = true;
      return Value();
    }
    return plus([&]() -> Value {
      if (cs::unreserved.has(_ch)) return _parse_unreserved();
      if (_ch == '%') return _parse_escaped();
      if (kUserUnreserved.has(_ch)) return _parse_user_unreserved();
      return _fail();
    });
  });
}

Value GrammarParser::_parse_user_unreserved() {
  return rule(R_user_unreserved, false, T_user_unreserved, kExpUserUnreserved,
              [&] { return _matchSet(kUserUnreserved); });
}

Value GrammarParser::_parse_password() {
  return rule(R_password, false, kNoToken, Expect{}, [&]() -> Value {
    Seq s(*this);
    if (!_collect && !_report)  // as the user's scan
      _setCursor(_scanEscaped(_cursor, kPasswordChar));
    else
      star([&]() -> Value {
      if (cs::unreserved.has(_ch)) return _parse_unreserved();
      if (_ch == '%') return _parse_escaped();
      return _matchSet(kPasswordExtra);
    });
    std::string text(_text());
    _parsedData->password = text;
    success = true;
    return Value(std::move(text));
  });
}

Value GrammarParser::_parse_uri_parameters() {
  return rule(R_uri_parameters, false, kNoToken, kExpUriParameters, [&]() -> Value {
    return star([&]() -> Value {
      Seq s(*this);
      Value semi = _matchChar(';', ";");
      if (!success) return s.fail();
      Value param = _parse_uri_parameter();
      if (!success) return s.fail();
      return _list({semi, param});
    });
  });
}

// One URI parameter read directly: transport=, user= and lr with the literals of their rules in the same
// order, any other name with its optional value. Only for the first run without structural values, where the
// rules below are pure and their values unread. ttl=, method= and maddr= are left to their rules (a number, a
// method, a host), and so is anything these reads would not take. The name is stored in lower case, as the
// rules store it; the literal names are letters only, so they are compared without lowering it first.
bool GrammarParser::_readUriParam(int p, UriParamSpan& param) const {
  // A literal name with "=" (transport=, user=, ...) matches where the paramchar run is that name and "="
  // follows it: the literals are letters only and "=" ends the run.
  const int nameEnd = _scanEscaped(p, kParamcharPlain);
  if (nameEnd == p) return false;
  const std::string_view name(_input.data() + p, nameEnd - p);
  const bool equals = _byte(nameEnd) == '=';
  param = UriParamSpan{.name = p, .nameEnd = nameEnd, .literalName = -1, .value = -1, .valueEnd = -1,
                       .lowerValue = false, .end = nameEnd};
  // The first of the literals that matches after "=", in any case; else a token. The value in lower case.
  // The literals are letters, which are token bytes: one matches where the token run begins with it.
  auto literalValue = [&](std::span<const std::string_view> literals) {
    const int q = nameEnd + 1, r = cs::token.span(_input, q);
    if (r == q) return false;
    const std::string_view token(_input.data() + q, r - q);
    param.value = q;
    param.valueEnd = r;
    param.lowerValue = true;
    const char first = static_cast<char>(token[0] | 0x20);
    for (std::string_view literal : literals)
      if (literal[0] == first && startsWithLetters(token, literal)) {
        param.valueEnd = q + static_cast<int>(literal.size());
        break;
      }
    param.end = param.valueEnd;
    return true;
  };
  // The names with rules of their own, told apart by their first letter.
  bool transport = false;
  switch (name[0] | 0x20) {
    case 't':
      transport = sameLetters(name, "transport");
      if (transport) param.literalName = kTransportName;
      if (equals && transport && literalValue(kTransportLiterals)) return true;
      if (equals && sameLetters(name, "ttl")) return false;
      break;
    case 'u':
      if (!sameLetters(name, "user")) break;
      param.literalName = kUserName;
      if (equals && literalValue(kUserLiterals)) return true;
      break;
    case 'l':
      if (name.size() >= 2 && (name[1] | 0x20) == 'r') {  // "lr" as a prefix, as its rule reads it
        param.nameEnd = param.end = p + 2;
        param.literalName = kLrName;
        if (_byte(param.end) == '=') {
          const int r = cs::token.span(_input, param.end + 1);
          if (r > param.end + 1) param.end = r;
        }
        return true;
      }
      break;
    case 'm':
      if (equals && (sameLetters(name, "method") || sameLetters(name, "maddr"))) return false;
      break;
  }
  // pname ["=" pvalue]; a transport's value in lower case.
  if (equals) {
    const int valueEnd = _scanEscaped(nameEnd + 1, kParamcharPlain);
    if (valueEnd > nameEnd + 1) {
      param.value = nameEnd + 1;
      param.valueEnd = param.end = valueEnd;
      param.lowerValue = transport;
    }
  }
  return true;
}

// A parameter read by `_readUriParam` into the record's map, as its rules store it.
void GrammarParser::_recordUriParam(const UriParamSpan& param) {
  std::string key(param.literalName >= 0 ? kLiteralNames[param.literalName]
                                         : _input.substr(param.name, param.nameEnd - param.name));
  if (param.literalName < 0) lowerAsciiInPlace(key);
  Value value;
  if (param.value >= 0) {
    std::string text(_input.substr(param.value, param.valueEnd - param.value));
    if (param.lowerValue) lowerAsciiInPlace(text);
    value = Value(std::move(text));
  }
  ParsedData& d = *_parsedData;
  if (!d.uri_params) d.uri_params.emplace();
  d.uri_params->set(key, std::move(value));
}

// The URI parameters from `pos` by their places in the input, up to `kMaxDirectUriParams`: the end of the
// list, or -1 with `count` set to those read before the first one that its rules must read (at `pos`).
int GrammarParser::_readUriParams(int& pos, UriParamSpan* read, int& count) const {
  count = 0;
  while (_byte(pos) == ';' && kParamchar.has(_byte(pos + 1))) {  // else the list ends before the ";"
    if (count == kMaxDirectUriParams || !_readUriParam(pos + 1, read[count])) return -1;
    pos = read[count++].end;
  }
  return pos;
}

// The parameters read by `_readUriParams` into `params`, sized once for all of them.
void GrammarParser::_takeUriParams(const UriParamSpan* read, int count, UriParams& params) const {
  // The names read here are lowered where they stand once appended, which only a map that scans its keys
  // tolerates: an indexed one would still file them under the name as written.
  static_assert(kMaxDirectUriParams <= UriParams::kScanLimit);
  params.reserve(count);
  for (int i = 0; i < count; ++i) {
    const UriParamSpan& param = read[i];
    const bool literal = param.literalName >= 0;
    const std::string_view name = literal ? kLiteralNames[param.literalName]
                                          : std::string_view(_input.data() + param.name, param.nameEnd - param.name);
    // A name given again keeps its first place and takes the later value. The names kept are lower case.
    std::optional<std::string>* value = nullptr;
    for (auto& [key, kept] : params)
      if (sameLowered(name, key)) value = &kept;
    if (!value) {
      value = &params.append(name, std::nullopt);
      if (!literal && hasUpperAscii(name)) lowerAsciiInPlace(std::prev(params.end())->first);
    }
    if (param.value < 0) {
      value->reset();
      continue;
    }
    const std::string_view text(_input.data() + param.value, param.valueEnd - param.value);
    value->emplace(text);
    if (param.lowerValue && hasUpperAscii(text)) lowerAsciiInPlace(**value);
  }
}

// *( ";" uri_parameter ) read directly into the URI's own parameter map. Where a parameter's rules must read
// it, what was read before it goes to the record's map, where the rules would have put it, and false is
// returned with the cursor on that parameter's ";" for the rules to go on from.
bool GrammarParser::_directUriParameters(UriParams& params) {
  success = true;
  if (_ch != ';') return true;
  UriParamSpan read[kMaxDirectUriParams];
  int count = 0, pos = _cursor;
  if (_readUriParams(pos, read, count) < 0) {
    ParsedData& d = *_parsedData;
    if (!d.uri_params) d.uri_params.emplace();
    for (int i = 0; i < count; ++i) _recordUriParam(read[i]);
    _setCursor(pos);
    return false;
  }
  _takeUriParams(read, count, params);
  _setCursor(pos);
  return true;
}

Value GrammarParser::_parse_uri_parameter() {
  return rule(R_uri_parameter, false, kNoToken, kExpUriParameter, [&]() -> Value {
    if (!kParamchar.has(_ch)) return _fail();
    const int c = _ch | 0x20;  // the parameter names match in any case
    Value v;
    // transport=, user= and lr: read directly in the first run, where that gives the same writes.
    const bool direct = !_report && !_collect;
    if (direct) {
      UriParamSpan param;
      if (_readUriParam(_cursor, param)) {
        _recordUriParam(param);
        _setCursor(param.end);
        success = true;
        return Value();
      }
    }
    if (c == 't') {
      if (!direct) {
        v = _parse_transport_param();
        if (success) return v;
      }
      v = _parse_ttl_param();
      if (success) return v;
    } else if (c == 'u' && !direct) {
      v = _parse_user_param();
      if (success) return v;
    } else if (c == 'm') {
      v = _parse_method_param();
      if (success) return v;
      v = _parse_maddr_param();
      if (success) return v;
    } else if (c == 'l' && !direct) {
      v = _parse_lr_param();
      if (success) return v;
    }
    return _parse_other_param();
  });
}

Value GrammarParser::_parse_transport_param() {
  return rule(R_transport_param, false, kNoToken, kExpTransportParam, [&]() -> Value {
    Seq s(*this);
    Value name = _matchElement("transport=", true);
    if (!success) return s.fail();
    Value value;
    for (const char* literal : {"udp", "tcp", "sctp", "tls"}) {
      value = _matchString(literal, true);
      if (success) break;
    }
    if (!success) value = _parse_other_transport();
    if (!success) return s.fail();
    if (!_parsedData->uri_params) _parsedData->uri_params.emplace();
    _parsedData->uri_params->set("transport", Value(toLowerAscii(value.text())));
    return _list({name, value});
  });
}

Value GrammarParser::_parse_other_transport() {
  return rule(R_other_transport, true, kNoToken, expect::kToken, [&] { return _parse_token(); });
}

Value GrammarParser::_parse_user_param() {
  return rule(R_user_param, false, kNoToken, kExpUserParam, [&]() -> Value {
    Seq s(*this);
    Value name = _matchElement("user=", true);
    if (!success) return s.fail();
    Value value = _matchString("phone", true);
    if (!success) value = _matchString("ip", true);
    if (!success) value = _parse_token();
    if (!success) return s.fail();
    if (!_parsedData->uri_params) _parsedData->uri_params.emplace();
    _parsedData->uri_params->set("user", Value(toLowerAscii(value.text())));
    return _list({name, value});
  });
}

Value GrammarParser::_parse_method_param() {
  return rule(R_method_param, false, kNoToken, kExpMethodParam, [&]() -> Value {
    Seq s(*this);
    Value name = _matchElement("method=", true);
    if (!success) return s.fail();
    // The method of the request line stays the record's method.
    const std::optional<std::string> saved = _parsedData->method_text;
    Value method = _parse_Method();
    _parsedData->method_text = saved;
    if (!success) return s.fail();
    if (!_parsedData->uri_params) _parsedData->uri_params.emplace();
    _parsedData->uri_params->set("method", method);
    return _list({name, method});
  });
}

Value GrammarParser::_parse_ttl_param() {
  return rule(R_ttl_param, false, kNoToken, kExpTtlParam, [&]() -> Value {
    Seq s(*this);
    Value name = _matchElement("ttl=", true);
    if (!success) return s.fail();
    Value ttl = _parse_ttl();
    if (!success) return s.fail();
    if (!_parsedData->uri_params) _parsedData->uri_params.emplace();
    _parsedData->uri_params->set("ttl", ttl);
    return _list({name, ttl});
  });
}

Value GrammarParser::_parse_maddr_param() {
  return rule(R_maddr_param, false, kNoToken, kExpMaddr, [&]() -> Value {
    Seq s(*this);
    Value name = _matchElement("maddr=", true);
    if (!success) return s.fail();
    // The host of the URI being read stays the record's host.
    const std::optional<std::string> savedHost = _parsedData->host, savedType = _parsedData->host_type;
    Value host = _parse_host();
    const std::optional<std::string> maddr = _parsedData->host;
    _parsedData->host = savedHost;
    _parsedData->host_type = savedType;
    if (!success) return s.fail();
    if (!_parsedData->uri_params) _parsedData->uri_params.emplace();
    _parsedData->uri_params->set("maddr", maddr ? Value(*maddr) : Value());
    return _list({name, host});
  });
}

Value GrammarParser::_parse_lr_param() {
  return rule(R_lr_param, false, kNoToken, kExpLr, [&]() -> Value {
    Seq s(*this);
    Value name = _matchElement("lr", true);
    if (!success) return s.fail();
    opt([&]() -> Value {
      Seq v(*this);
      _matchChar('=', "=");
      if (!success) return v.fail();
      Value t = _parse_token();
      if (!success) return v.fail();
      return t;
    });
    if (!_parsedData->uri_params) _parsedData->uri_params.emplace();
    _parsedData->uri_params->set("lr", Value());
    return _list({name});
  });
}

Value GrammarParser::_parse_other_param() {
  return rule(R_other_param, false, kNoToken, kExpParamchar, [&]() -> Value {
    Seq s(*this);
    Value name = _parse_pname();
    if (!success) return s.fail();
    Value value = opt([&]() -> Value {
      Seq v(*this);
      _matchChar('=', "=");
      if (!success) return v.fail();
      Value pv = _parse_pvalue();
      if (!success) return v.fail();
      return pv;
    });
    const std::string key = toLowerAscii(name.text());
    if (key == "transport" && value.isText()) value = Value(toLowerAscii(value.text()));
    if (!_parsedData->uri_params) _parsedData->uri_params.emplace();
    _parsedData->uri_params->set(key, value);
    return _list({name, value});
  });
}

// pname and pvalue are both 1*paramchar; outside collection the run is scanned directly.
Value GrammarParser::_paramcharRun() {
    const int start = _cursor;
    if (!_collect && !_report) {  // as the user's scan
      const int end = _scanEscaped(start, kParamcharPlain);
      if (end == start) return _fail();
      _setCursor(end);
      success = true;
    } else {
      plus([&] { return _parse_paramchar(); });
      if (!success) return {};
    }
    return Value(_input.substr(start, _cursor - start));
}

Value GrammarParser::_parse_pname() {
  return rule(R_pname, false, kNoToken, kExpParamchar, [&] { return _paramcharRun(); });
}

Value GrammarParser::_parse_pvalue() {
  return rule(R_pvalue, false, kNoToken, kExpParamchar, [&] { return _paramcharRun(); });
}

Value GrammarParser::_parse_paramchar() {
  return rule(R_paramchar, true, kNoToken, kExpParamchar, [&]() -> Value {
    if (kParamUnreserved.has(_ch)) return _parse_param_unreserved();
    if (cs::unreserved.has(_ch)) return _parse_unreserved();
    if (_ch == '%') return _parse_escaped();
    return _fail();
  });
}

Value GrammarParser::_parse_param_unreserved() {
  return rule(R_param_unreserved, false, T_param_unreserved, kExpParamUnreserved,
              [&] { return _matchSet(kParamUnreserved); });
}

Value GrammarParser::_parse_headers() {
  return rule(R_headers, false, kNoToken, kExpHeaders, [&]() -> Value {
    if (_ch != '?') return _fail();
    Seq s(*this);
    Value q = _matchChar('?', "?");
    Value first = _parse_header();
    if (!success) return s.fail();
    Value rest = star([&]() -> Value {
      Seq more(*this);
      Value amp = _matchChar('&', "&");
      if (!success) return more.fail();
      Value h = _parse_header();
      if (!success) return more.fail();
      return _list({amp, h});
    });
    return _list({q, first, rest});
  });
}

Value GrammarParser::_parse_header() {
  return rule(R_header, true, kNoToken, kExpHeader, [&]() -> Value {
    if (!kHnameChar.has(_ch)) return _fail();
    Seq s(*this);
    const int nameStart = _cursor;
    _parse_hname();
    if (!success) return s.fail();
    const std::string key = toLowerAscii(_input.substr(nameStart, _cursor - nameStart));
    _lit('=', "=");
    if (!success) return s.fail();
    const int valueStart = _cursor;
    _parse_hvalue();
    std::string value(_input.substr(valueStart, _cursor - valueStart));
    if (auto* values = _parsedData->uri_headers.find(key))
      values->push_back(std::move(value));
    else
      _parsedData->uri_headers.set(key, {std::move(value)});
    success = true;
    return Value();
  });
}

Value GrammarParser::_parse_hname() {
  return rule(R_hname, false, kNoToken, kExpHeader, [&]() -> Value {
    if (!_collect && !_report) {  // as the user's scan
      const int end = _scanEscaped(_cursor, kHnameCharPlain);
      if (end == _cursor) return _fail();
      _setCursor(end);
      success = true;
      return Value();
    }
    return plus([&]() -> Value {
      if (kHnvUnreserved.has(_ch)) return _parse_hnv_unreserved();
      if (cs::unreserved.has(_ch)) return _parse_unreserved();
      if (_ch == '%') return _parse_escaped();
      return _fail();
    });
  });
}

Value GrammarParser::_parse_hvalue() {
  return rule(R_hvalue, false, kNoToken, Expect{}, [&]() -> Value {
    if (!_collect && !_report) {  // as the user's scan
      _setCursor(_scanEscaped(_cursor, kHnameCharPlain));
      success = true;
      return Value();
    }
    return star([&]() -> Value {
      if (kHnvUnreserved.has(_ch)) return _parse_hnv_unreserved();
      if (cs::unreserved.has(_ch)) return _parse_unreserved();
      if (_ch == '%') return _parse_escaped();
      return _fail();
    });
  });
}

Value GrammarParser::_parse_hnv_unreserved() {
  return rule(R_hnv_unreserved, true, T_hnv_unreserved, kExpHnvUnreserved, [&] { return _matchSet(kHnvUnreserved); });
}

Value GrammarParser::_parse_ttl() {
  return rule(R_ttl, true, kNoToken, kExpPort, [&]() -> Value {
    if (!cs::digit.has(_ch)) return _fail();
    const int start = _cursor;
    while (cs::digit.has(_ch) && _cursor - start < 3) _advance(1);
    success = true;
    return Value(parseInt(_input.substr(start, _cursor - start)));
  });
}

}  // namespace varrow

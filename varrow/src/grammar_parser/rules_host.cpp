// Host names, IPv4 addresses and IPv6 references.

#include "varrow/grammar_parser/expect.h"
#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/utils/text_utils.h"

#include <algorithm>

namespace varrow {
namespace {

constexpr const char* kExpHostname[] = {"hostname"};
constexpr const char* kExpAlpha[] = {"ALPHA"};
constexpr const char* kExpBracket[] = {"["};
constexpr const char* kExpIPv6[] = {"::", "h16"};
constexpr const char* kExpH16[] = {"h16"};
constexpr const char* kExpIPv4[] = {"IPv4address"};
constexpr const char* kExpDecOctet[] = {"dec_octet"};

// The token bytes that are neither letters, digits nor the dot: a host beginning with one is a host token.
constexpr CharSet kHostTokenOnly{{'!', '!'}, {'%', '%'}, {'\'', '\''}, {'*', '+'},
                                 {'-', '-'}, {'_', '`'}, {'~', '~'}};
constexpr CharSet kLabelRest{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {'-', '-'}, {'_', '_'}};
constexpr CharSet kHexOrColon = cs::hexdig | single(':');


}  // namespace

Value GrammarParser::_parse_host() {
  return rule(R_host, true, kNoToken, expect::kUnnamed, [&]() -> Value {
    const int sp = _startPos;
    _startPos = _cursor;
    Value v;
    if (kHostTokenOnly.has(_ch)) {
      v = _parse_hosttoken();
    } else if (cs::digit.has(_ch)) {
      v = _parse_hostname();
      if (!success) v = _parse_IPv4address();
      if (!success) v = _parse_hosttoken();
    } else if (cs::alpha.has(_ch)) {
      v = _parse_hostname();
      if (!success) v = _parse_hosttoken();
    } else if (_ch == '[') {
      v = _parse_IPv6reference();
    } else if (_ch == -1) {
      v = _parse_hostname();
      if (!success) v = _parse_IPv6reference();
    } else {
      v = _fail();
    }
    _startPos = sp;
    return v;
  });
}

Value GrammarParser::_parse_hostname() {
  return rule(R_hostname, true, kNoToken, kExpHostname, [&]() -> Value {
    const int start = _cursor;
    const int p = _hostnameEnd(start);
    if (p < 0) return _fail();
    _setCursor(p);
    success = true;
    ParsedData& d = *_parsedData;
    d.host = toLowerAscii(_input.substr(start, p - start));
    d.host_type = "domain";
    return _hostResult();
  });
}

int GrammarParser::_hostnameEnd(int p) const {
  const int n = _inputLen;
  auto at = [&](int i) { return static_cast<unsigned char>(_input[i]); };
  if (p >= n || !cs::alphanum.has(at(p))) return -1;
  // *( domainlabel "." ) toplabel [ "." ], read byte by byte: a label takes its dot only when a letter or
  // digit follows, so the last label is the top label and a trailing dot ends the name.
  int top;
  for (;;) {
    top = p;
    p = kLabelRest.span(_input, p + 1);
    if (p + 1 >= n || at(p) != '.' || !cs::alphanum.has(at(p + 1))) break;
    ++p;
  }
  if (!cs::alpha.has(at(top))) return -1;
  if (p < n && at(p) == '.') ++p;
  return p;
}

int GrammarParser::_decOctetEnd(int p) const {
  // The first alternative that matches: "25" %x30-35, "2" %x30-34 DIGIT, "1" 2DIGIT, %x31-39 DIGIT, DIGIT.
  // That is three digits where they make at most 255 and the first is no zero, else two where the first is
  // no zero, else one.
  const int c0 = _byte(p);
  if (!cs::digit.has(c0)) return -1;
  const int c1 = _byte(p + 1);
  if (c0 == '0' || !cs::digit.has(c1)) return p + 1;
  const int c2 = _byte(p + 2);
  if (cs::digit.has(c2) && (c0 - '0') * 100 + (c1 - '0') * 10 + (c2 - '0') <= 255) return p + 3;
  return p + 2;
}

int GrammarParser::_ipv4End(int p) const {
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (_byte(p) != '.') return -1;
      ++p;
    }
    p = _decOctetEnd(p);
    if (p < 0) return -1;
  }
  return p;
}

Value GrammarParser::_parse_domainlabel() {
  return rule(R_domainlabel, false, kNoToken, expect::kAlphanum, [&]() -> Value {
    Value first = _parse_alphanum();
    if (!success) return {};
    Value rest = star([&] { return _matchSet(kLabelRest); });
    return _list({first, rest});
  });
}

Value GrammarParser::_parse_toplabel() {
  return rule(R_toplabel, false, kNoToken, kExpAlpha, [&]() -> Value {
    Value first = _parse_ALPHA();
    if (!success) return {};
    Value rest = star([&] { return _matchSet(kLabelRest); });
    return _list({first, rest});
  });
}

Value GrammarParser::_parse_hosttoken() {
  return rule(R_hosttoken, false, kNoToken, expect::kTokenNoDot, [&]() -> Value {
    Seq s(*this);
    _parse_token_nodot();
    if (!success) return s.fail();
    ParsedData& d = *_parsedData;
    d.host = _text();
    d.host_type = "domain";
    return _hostResult();
  });
}

Value GrammarParser::_parse_IPv6reference() {
  return rule(R_IPv6reference, true, kNoToken, kExpBracket, [&]() -> Value {
    if (_ch != '[' && _ch != -1) return _fail();
    Seq s(*this);
    _matchChar('[', "[");
    if (!success) return s.fail();
    _parse_IPv6address();
    if (!success) return s.fail();
    _lit(']', "]");
    if (!success) return s.fail();
    ParsedData& d = *_parsedData;
    d.host = _text();
    d.host_type = "IPv6";
    return _hostResult();
  });
}

namespace {
// The pieces of the fifteen IPv6 sequences.
enum class P6 { H16Colon, Ls32, DColon, H16, Colon, OptColonH16 };
struct Piece {
  P6 kind;
  int count = 1;
};

// The fifteen alternatives of IPv6address, in the grammar's order.
const std::vector<std::vector<Piece>> kIPv6Alternatives = {
    {{P6::H16Colon, 6}, {P6::Ls32}},
    {{P6::DColon}, {P6::H16Colon, 5}, {P6::Ls32}},
    {{P6::DColon}, {P6::H16Colon, 4}, {P6::Ls32}},
    {{P6::DColon}, {P6::H16Colon, 3}, {P6::Ls32}},
    {{P6::DColon}, {P6::H16Colon, 2}, {P6::Ls32}},
    {{P6::DColon}, {P6::H16}, {P6::Colon}, {P6::Ls32}},
    {{P6::DColon}, {P6::Ls32}},
    {{P6::DColon}, {P6::H16}},
    {{P6::H16}, {P6::DColon}, {P6::H16Colon, 4}, {P6::Ls32}},
    {{P6::H16}, {P6::OptColonH16, 1}, {P6::DColon}, {P6::H16Colon, 3}, {P6::Ls32}},
    {{P6::H16}, {P6::OptColonH16, 2}, {P6::DColon}, {P6::H16Colon, 2}, {P6::Ls32}},
    {{P6::H16}, {P6::OptColonH16, 3}, {P6::DColon}, {P6::H16}, {P6::Colon}, {P6::Ls32}},
    {{P6::H16}, {P6::OptColonH16, 4}, {P6::DColon}, {P6::Ls32}},
    {{P6::H16}, {P6::OptColonH16, 5}, {P6::DColon}, {P6::H16}},
    {{P6::H16}, {P6::OptColonH16, 6}, {P6::DColon}},
};
}  // namespace

namespace {
// The end of an h16 (one to four hex digits) at `p`, or -1.
template <class Byte>
int h16End(const Byte& byte, int p) {
  int q = p;
  while (q - p < 4 && cs::hexdig.has(byte(q))) ++q;
  return q > p ? q : -1;
}
}  // namespace

// A dot within the run of hex digits, colons and dots from `p` is one where the hex digits and colons stop.
bool GrammarParser::_dotAhead(int p) const { return _byte(kHexOrColon.span(_input, p)) == '.'; }

// The fifteen alternatives tried in their order come down to counting h16 pieces joined by single colons: a
// run of eight from the start is the first alternative; otherwise the run before "::" decides how many pieces
// the alternatives that can still match need after it (the optional pieces before "::" are taken greedily, so
// an alternative with too few of them fails at "::"), and the first of those that the run after "::" can
// serve is the one that matches.
int GrammarParser::_ipv6End(int start) const {
  auto byte = [&](int p) { return _byte(p); };
  // The ends of up to `max` h16 pieces from `p` joined by single colons; how many there are.
  auto run = [&](int p, int* ends, int max) {
    int k = 0;
    for (int q = h16End(byte, p); q >= 0; q = h16End(byte, p)) {
      ends[k++] = q;
      if (k == max || _byte(q) != ':') break;
      p = q + 1;
    }
    return k;
  };
  const int first = _byte(start);
  int before[8], after[7];
  if (cs::hexdig.has(first)) {
    const int n = run(start, before, 8);
    if (n == 8) return before[7];  // 6( h16 ":" ) ls32
    // h16 *j( ":" h16 ) "::" followed by 6 - j pieces, for the least j from 0 to 6 that fits.
    const int dcolon = before[n - 1];
    if (_byte(dcolon) != ':' || _byte(dcolon + 1) != ':') return -1;
    const int m = run(dcolon + 2, after, 6);
    const int j = std::max({n - 1, 6 - m, 0});
    return j == 6 ? dcolon + 2 : after[5 - j];
  }
  // "::" followed by as many pieces as there are, up to seven; at least one.
  if (first != ':' || _byte(start + 1) != ':') return -1;
  const int m = run(start + 2, after, 7);
  return m == 0 ? -1 : after[m - 1];
}

Value GrammarParser::_parse_IPv6address() {
  return rule(R_IPv6address, true, kNoToken, kExpIPv6, [&]() -> Value {
    const bool hexFirst = cs::hexdig.has(_ch);
    if (!hexFirst && _ch != ':' && _ch != -1) return _fail();
    using K = P6;
    const int sp = _startPos;
    _startPos = _cursor;
    if (!_report && !_collect && !_dotAhead(_cursor)) {
      // Without failure records and without a dot ahead the pieces are read directly: h16 is pure, and
      // ls32 can only match as h16 ":" h16 (its IPv4 form needs dots), so no other rule would run an action.
      const int start = _cursor, end = _ipv6End(start);
      _startPos = sp;
      if (end < 0) return _fail();
      _setCursor(end);
      ParsedData& d = *_parsedData;
      d.host = std::string(_input.substr(start, end - start));
      d.host_type = "IPv6";
      success = true;
      return _hostResult();
    }
    auto piece = [&](const Piece& p) -> bool {
      switch (p.kind) {
        case K::H16Colon:
          for (int i = 0; i < p.count; ++i) {
            Seq g(*this);
            _parse_h16();
            if (!success) return g.fail(), false;
            _lit(':', ":");
            if (!success) return g.fail(), false;
          }
          return true;
        case K::Ls32:
          _parse_ls32();
          return success;
        case K::DColon:
          _lit("::", false);
          return success;
        case K::H16:
          _parse_h16();
          return success;
        case K::Colon:
          _lit(':', ":");
          return success;
        case K::OptColonH16:
          for (int i = 0; i < p.count; ++i) {
            const int testing = _testing;
            _testing = _cursor;
            Seq g(*this);
            _matchChar(':', ":");
            bool ok = success;
            if (ok) {
              _parse_h16();
              ok = success;
            }
            if (!ok) g.fail();
            _testing = testing;
            if (!ok) break;
          }
          success = true;
          return true;
      }
      return false;
    };
    Value result;
    success = false;
    for (const auto& alternative : kIPv6Alternatives) {
      const bool startsWithHex = alternative.front().kind != K::DColon;
      if (_ch != -1 && startsWithHex != hexFirst) continue;
      Seq s(*this);
      bool ok = true;
      for (const Piece& p : alternative)
        if (!piece(p)) {
          ok = false;
          break;
        }
      if (!ok) {
        s.fail();
        continue;
      }
      ParsedData& d = *_parsedData;
      d.host = _text();
      d.host_type = "IPv6";
      result = _hostResult();
      success = true;
      break;
    }
    _startPos = sp;
    return result;
  });
}

Value GrammarParser::_parse_h16() {
  return rule(R_h16, true, T_h16, kExpH16, [&]() -> Value {
    Value first = _parse_HEXDIG();
    if (!success) return {};
    ValueList digits;
    if (_collect) digits.push_back(std::move(first));
    for (int i = 0; i < 3; ++i) {
      Value d = opt([&] { return _parse_HEXDIG(); });
      if (_collect) digits.push_back(std::move(d));
    }
    return _collect ? Value(std::move(digits)) : Value();
  });
}

Value GrammarParser::_parse_ls32() {
  return rule(R_ls32, true, kNoToken, expect::kUnnamed, [&]() -> Value {
    {
      Seq s(*this);
      Value a = _parse_h16();
      if (success) {
        Value colon = _matchChar(':', ":");
        if (success) {
          Value b = _parse_h16();
          if (success) return _list({a, colon, b});
        }
      }
      s.fail();
    }
    if (cs::digit.has(_ch)) return _parse_IPv4address();
    return _fail();
  });
}

Value GrammarParser::_parse_IPv4address() {
  return rule(R_IPv4address, true, kNoToken, kExpIPv4, [&]() -> Value {
    if (!cs::digit.has(_ch) && _ch != -1) return _fail();
    if (!_report && !_collect) {  // dec_octet is pure and the dots record nothing in the first run
      const int start = _cursor, end = _ipv4End(start);
      if (end < 0) return _fail();
      _setCursor(end);
      success = true;
      ParsedData& d = *_parsedData;
      d.host = _input.substr(start, end - start);
      d.host_type = "IPv4";
      return _hostResult();
    }
    Seq s(*this);
    for (int i = 0; i < 4; ++i) {
      if (i > 0) {
        _lit('.', ".");
        if (!success) return s.fail();
      }
      _parse_dec_octet();
      if (!success) return s.fail();
    }
    ParsedData& d = *_parsedData;
    d.host = _text();
    d.host_type = "IPv4";
    return _hostResult();
  });
}

Value GrammarParser::_parse_dec_octet() {
  return rule(R_dec_octet, true, kNoToken, kExpDecOctet, [&]() -> Value {
    if (!cs::digit.has(_ch)) return _fail();
    if (!_report && !_collect) {  // nothing recorded and no value built: read directly
      _setCursor(_decOctetEnd(_cursor));
      success = true;
      return Value();
    }
    auto digitIn = [&](int lo, int hi) { return _matchRange(lo, hi); };
    {  // "25" %x30-35
      Seq s(*this);
      Value a = _matchString("25", false);
      if (success) {
        Value b = digitIn('0', '5');
        if (success) return _list({a, b});
      }
      s.fail();
    }
    {  // "2" %x30-34 DIGIT
      Seq s(*this);
      Value a = _matchChar('2', "2");
      if (success) {
        Value b = digitIn('0', '4');
        if (success) {
          Value c = _parse_DIGIT();
          if (success) return _list({a, b, c});
        }
      }
      s.fail();
    }
    {  // "1" DIGIT DIGIT
      Seq s(*this);
      Value a = _matchChar('1', "1");
      if (success) {
        Value b = _parse_DIGIT();
        if (success) {
          Value c = _parse_DIGIT();
          if (success) return _list({a, b, c});
        }
      }
      s.fail();
    }
    {  // %x31-39 DIGIT
      Seq s(*this);
      Value a = digitIn('1', '9');
      if (success) {
        Value b = _parse_DIGIT();
        if (success) return _list({a, b});
      }
      s.fail();
    }
    return _parse_DIGIT();
  });
}

}  // namespace varrow

// Character classes, punctuation, white space, tokens and generic parameters.

#include <cstring>

#include "varrow/grammar_parser/expect.h"
#include "varrow/grammar_parser/grammar_parser.h"

namespace varrow {
namespace {

// Matches the small pieces that the header rules are built from: single characters, blanks with
// line folds, tokens, punctuation marks and name=value parameters. The parse methods hand their
// bodies to rule(), and the outcome travels two ways: the member success tells whether the text
// matched, and the returned Value carries it. Bodies test _ch first and give up early when it
// cannot start the rule. Where _report is off, shortcuts must end with the same cursor and result
// as the full path. Generic parameters are not returned but stored in _parsedData.
constexpr const char* kExpCRLF[] = {"'\\r\\n'"};
constexpr const char* kExpDIGIT[] = {"DIGIT"};
constexpr const char* kExpALPHA[] = {"ALPHA"};
constexpr const char* kExpHEXDIG[] = {"HEXDIG"};
constexpr const char* kExpOCTET[] = {"OCTET"};
constexpr const char* kExpDQUOTE[] = {"DQUOTE"};
constexpr const char* kExpHTAB[] = {"'\\t'"};
constexpr const char* kExpReserved[] = {"reserved"};
constexpr const char* kExpUnreserved[] = {"alphanum", "mark"};
constexpr const char* kExpMark[] = {"mark"};
constexpr const char* kExpEscaped[] = {"'%'"};
constexpr const char* kExpColon[] = {":"};
constexpr const char* kExpLHEX[] = {"DIGIT", "[a-f]"};
constexpr const char* kExpSeparators[] = {"separators"};
constexpr const char* kExpStar[] = {"*"};
constexpr const char* kExpEqual[] = {"="};
constexpr const char* kExpLParen[] = {"("};
constexpr const char* kExpRParen[] = {")"};
constexpr const char* kExpRAQuot[] = {">"};
constexpr const char* kExpLAQuot[] = {"<"};
constexpr const char* kExpComma[] = {","};
constexpr const char* kExpSemi[] = {";"};
constexpr const char* kExpQuote[] = {"\""};

// The letters and digits over the codes 48 to 122 as 31-bit words, expanded once into one flag per code.
const bool* alphanumFlags() {
  // The lambda runs on the first call and later calls reuse its pointer. The array is kept until
  // the process ends, so callers must not delete it.
  static const auto* flags = [] {
    // Rounding up gives (122 - 48 + 1 + 30) / 31 = 105 / 31 = 3 words, hence 93 flags; those
    // beyond 'z' stay false.
    constexpr int low = 48, high = 122, words = (high - low + 1 + 30) / 31;
    std::uint32_t packed[words] = {};
    // 'A' is 65, offset 17, and sets bit 17 of word 0; 'a' is 97, offset 49, and sets bit 18 of
    // word 1. The gaps 58 to 64 and 91 to 96 stay clear.
    for (int c = low; c <= high; ++c)
      if (cs::alphanum.has(c)) packed[(c - low) / 31] |= 1u << ((c - low) % 31);
    auto* out = new bool[words * 31];
    for (int j = 0; j < words; ++j)
      for (int k = 0; k < 31; ++k) out[31 * j + k] = ((packed[j] >> k) & 1u) != 0;
    return out;
  }();
  return flags;
}

// Folds A to Z alone and leaves other bytes as they are, so the result does not depend on the
// locale and bytes above 127 survive.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Relies on success as set by _matchChar. On failure the literal itself is recorded as the
// expected text, provided the cursor is beyond _testing.
Value GrammarParser::_lit(int code, const char* text) {
  Value v = _matchChar(code, text);
  if (!success && _testing < _cursor) {
    const char* names[] = {text};
    _failure(names);
  }
  return v;
}

Value GrammarParser::_lit(const char* literal, bool ignoreCase) {
  Value v = _matchString(literal, ignoreCase);
  if (!success && _testing < _cursor) {
    const char* names[] = {literal};
    _failure(names);
  }
  return v;
}

// Matches one punctuation mark with optional white space on the sides chosen by before and after.
// The result is the bare mark, without the white space, or an empty Value when nothing is
// collected.
Value GrammarParser::_punct(int code, const char* text, bool before, bool after) {
  // With before set, white space may still lead to the mark, so it must not be rejected here;
  // without it, the mark has to be the current character.
  if (_ch != code && !(before && cs::lwsStart.has(_ch))) return _fail();
  if (!_report && _ch == code) {
    // No white space before it. Without failure records LWS is pure and not memoised, so not calling it
    // where it cannot match changes nothing.
    _advance(1);
    // LWS can fail here and clear success, for instance on a CR LF that no blank follows. The
    // space is optional, so success is set again below.
    if (after && cs::lwsStart.has(_ch)) _parse_LWS();
    success = true;
    return _collect ? Value(text) : Value();
  }
  // Reached when failures are recorded or when white space stands before the mark. Here the
  // sequence can fail after consuming that space, hence the Seq.
  Seq s(*this);
  if (before) _parse_SWS();
  _matchChar(code, text);
  if (!success) return s.fail();
  if (after) _parse_SWS();
  return _collect ? Value(text) : Value();
}

Value GrammarParser::_parse_CRLF() {
  return rule(R_CRLF, false, T_CRLF, kExpCRLF, [&]() -> Value {
    if (_ch != 13) return _fail();
    return _matchString("\r\n", false);
  });
}

Value GrammarParser::_parse_DIGIT() {
  return rule(R_DIGIT, true, T_DIGIT, kExpDIGIT, [&] { return _matchRange('0', '9'); });
}

Value GrammarParser::_parse_ALPHA() {
  return rule(R_ALPHA, true, T_ALPHA, kExpALPHA, [&] { return _matchSet(cs::alpha); });
}

Value GrammarParser::_parse_HEXDIG() {
  return rule(R_HEXDIG, false, kNoToken, kExpHEXDIG, [&] { return _matchSet(cs::hexdig); });
}

Value GrammarParser::_parse_WSP() {
  return rule(R_WSP, true, kNoToken, expect::kWsp, [&]() -> Value {
    if (_ch == 9) return _parse_HTAB();
    if (_ch == 32) return _parse_SP();
    return _fail();
  });
}

Value GrammarParser::_parse_OCTET() {
  // The range covers all byte values but not -1, so a repetition of this rule stops once _ch is
  // -1.
  return rule(R_OCTET, false, T_OCTET, kExpOCTET, [&] { return _matchRange(0, 255); });
}

Value GrammarParser::_parse_DQUOTE() {
  return rule(R_DQUOTE, true, T_DQUOTE, kExpDQUOTE, [&] { return _matchChar('"', "\""); });
}

Value GrammarParser::_parse_SP() {
  return rule(R_SP, true, T_SP, expect::kSp, [&] { return _matchChar(' ', " "); });
}

Value GrammarParser::_parse_HTAB() {
  return rule(R_HTAB, true, T_HTAB, kExpHTAB, [&] { return _matchChar('\t', "\t"); });
}

Value GrammarParser::_parse_alphanum() {
  return rule(R_alphanum, true, T_alphanum, expect::kAlphanum, [&]() -> Value {
    if (!cs::alphanum.has(_ch)) return _fail();
    // The bounds repeat low and high from alphanumFlags, whose first flag belongs to code 48.
    // Change both places together.
    return _matchMapping(48, 122, alphanumFlags());
  });
}

Value GrammarParser::_parse_reserved() {
  return rule(R_reserved, true, T_reserved, kExpReserved, [&] { return _matchSet(cs::reserved); });
}

Value GrammarParser::_parse_unreserved() {
  return rule(R_unreserved, true, kNoToken, kExpUnreserved, [&]() -> Value {
    if (cs::alphanum.has(_ch)) return _parse_alphanum();
    if (cs::mark.has(_ch)) return _parse_mark();
    return _fail();
  });
}

Value GrammarParser::_parse_mark() {
  return rule(R_mark, false, T_mark, kExpMark, [&] { return _matchSet(cs::mark); });
}

Value GrammarParser::_parse_escaped() {
  // Needs '%' and two hex digits; "%4x" fails as a whole. The result is the source text, so "%41"
  // stays three characters and is not decoded.
  return rule(R_escaped, true, T_escaped, kExpEscaped, [&]() -> Value {
    if (_ch != '%') return _fail();
    Seq s(*this);
    _advance(1);
    _parse_HEXDIG();
    if (!success) return s.fail();
    _parse_HEXDIG();
    if (!success) return s.fail();
    success = true;
    return Value(_text());
  });
}

Value GrammarParser::_parse_LWS() {
  return rule(R_LWS, true, kNoToken, expect::kWsp, [&]() -> Value {
    if (_ch != -1 && !cs::lwsStart.has(_ch)) return _fail();
    // [ *WSP CRLF ] 1*WSP, read byte by byte: a line end counts only when white space follows it.
    const int start = _cursor;
    // p ends after the leading blanks and q marks where the required blanks must begin. For CR LF
    // TAB x, p stays at 0, q becomes 2, and the match ends at 3.
    int p = start;
    while (cs::wsp.has(_byte(p))) ++p;
    int q = start;
    if (_byte(p) == '\r' && _byte(p + 1) == '\n') {
      q = p + 2;
    } else if (p > start && _report) {
      // The cursor is moved just to record the failure at the place where CR LF would have been
      // accepted, then put back. The match itself can still succeed.
      _setCursor(p);
      if (_testing < _cursor) _failure(kExpCRLF);
      _setCursor(start);
    }
    // Once a line end was seen, the blanks before it no longer count: for space CR LF X, q is 3
    // and the rule fails although a blank came first.
    if (!cs::wsp.has(_byte(q))) {
      if (q > start && _report) {
        _setCursor(q);
        if (_testing < _cursor) _failure(expect::kWsp);
        _setCursor(start);
      }
      return _fail();
    }
    while (cs::wsp.has(_byte(q))) ++q;
    _setCursor(q);
    success = true;
    // A run of any length, folded or not, yields one space.
    return Value(" ");
  });
}

// Optional LWS: it ends in success whether or not white space is present, so callers need not test
// success afterwards.
Value GrammarParser::_parse_SWS() {
  if (!_report && !cs::lwsStart.has(_ch)) {  // LWS cannot match here, and is pure without failure records
    success = true;
    return Value();
  }
  return rule(R_SWS, false, kNoToken, Expect{}, [&] { return opt([&] { return _parse_LWS(); }); });
}

// Before the colon only blanks are accepted, not a line fold; after it _parse_SWS also takes
// folds. The result is the colon alone.
Value GrammarParser::_parse_HCOLON() {
  return rule(R_HCOLON, false, kNoToken, kExpColon, [&]() -> Value {
    if (_ch != ':' && !cs::wsp.has(_ch)) return _fail();
    Seq s(*this);
    while (cs::wsp.has(_ch)) _advance(1);
    _matchChar(':', ":");
    if (!success) return s.fail();
    _parse_SWS();
    return Value(":");
  });
}

Value GrammarParser::parse_LHEX() {
  return rule(R_LHEX, false, kNoToken, kExpLHEX, [&]() -> Value {
    if (cs::digit.has(_ch)) return _parse_DIGIT();
    // Upper-case letters are not accepted here: "a" matches and "A" fails.
    return _matchRange('a', 'f');
  });
}

Value GrammarParser::_parse_token() {
  return rule(R_token, true, kNoToken, expect::kToken, [&]() -> Value {
    if (!cs::token.has(_ch)) return _fail();
    const int start = _cursor;
    int end = start;
    while (end < _inputLen && cs::token.has(static_cast<unsigned char>(_input[end]))) ++end;
    _setCursor(end);
    success = true;
    return Value(_input.substr(start, end - start));
  });
}

Value GrammarParser::parse_separators() {
  return rule(R_separators, false, kNoToken, kExpSeparators, [&]() -> Value {
    if (_ch == '"') return _parse_DQUOTE();
    if (_ch == ' ') return _parse_SP();
    if (_ch == '\t') return _parse_HTAB();
    return _matchSet(cs::separators);
  });
}

Value GrammarParser::_parse_STAR() {
  return rule(R_STAR, false, kNoToken, kExpStar, [&] { return _punct('*', "*", true, true); });
}
Value GrammarParser::_parse_SLASH() {
  return rule(R_SLASH, true, kNoToken, expect::kSlash, [&] { return _punct('/', "/", true, true); });
}
Value GrammarParser::_parse_EQUAL() {
  return rule(R_EQUAL, true, kNoToken, kExpEqual, [&] { return _punct('=', "=", true, true); });
}
Value GrammarParser::_parse_LPAREN() {
  return rule(R_LPAREN, false, kNoToken, kExpLParen, [&] { return _punct('(', "(", true, true); });
}
Value GrammarParser::_parse_RPAREN() {
  return rule(R_RPAREN, false, kNoToken, kExpRParen, [&] { return _punct(')', ")", true, true); });
}
// White space is taken after ">" but not before it, so a blank inside the brackets is not
// swallowed. _parse_LAQUOT mirrors this, taking it before "<" only.
Value GrammarParser::_parse_RAQUOT() {
  return rule(R_RAQUOT, true, kNoToken, kExpRAQuot, [&] { return _punct('>', ">", false, true); });
}
Value GrammarParser::_parse_LAQUOT() {
  return rule(R_LAQUOT, true, kNoToken, kExpLAQuot, [&] { return _punct('<', "<", true, false); });
}
Value GrammarParser::_parse_COMMA() {
  return rule(R_COMMA, true, kNoToken, kExpComma, [&] { return _punct(',', ",", true, true); });
}
Value GrammarParser::_parse_SEMI() {
  return rule(R_SEMI, true, kNoToken, kExpSemi, [&] { return _punct(';', ";", true, true); });
}
Value GrammarParser::_parse_COLON() {
  return rule(R_COLON, false, kNoToken, kExpColon, [&] { return _punct(':', ":", true, true); });
}
// Takes white space outside the opening quote only, and _parse_RDQUOT only outside the closing
// one, so blanks within the quotes remain part of the text.
Value GrammarParser::_parse_LDQUOT() {
  return rule(R_LDQUOT, true, kNoToken, kExpQuote, [&] { return _punct('"', "\"", true, false); });
}
Value GrammarParser::_parse_RDQUOT() {
  return rule(R_RDQUOT, true, kNoToken, kExpQuote, [&] { return _punct('"', "\"", false, true); });
}

Value GrammarParser::_parse_generic_param() {
  return rule(R_generic_param, true, kNoToken, expect::kToken, [&]() -> Value {
    if (_ch != -1 && !cs::token.has(_ch)) return _fail();
    Seq s(*this);
    Value name = _parse_token();
    if (!success) return s.fail();
    // The value is optional. A name alone is stored too, and so is a name whose "=" is not
    // followed by a usable value.
    Value value = opt([&]() -> Value {
      Seq eq(*this);
      _parse_EQUAL();
      if (!success) return eq.fail();
      Value v = _parse_gen_value();
      if (!success) return eq.fail();
      return v;
    });
    // Runs after the name has matched, so a failed name stores nothing. Lower-casing puts Branch
    // and branch under the same key.
    _storeGenericParam(lower(name.text()), std::move(value));
    success = true;
    return Value();
  });
}

void GrammarParser::_storeGenericParam(std::string key, Value value) {
  ParsedData& d = *_parsedData;
  // branch is also kept in a field of its own. This must be done before value is moved into the
  // parameters below; a branch without a usable value clears the field.
  if (key == "branch") {
    if (value.isText())
      d.branch = value.text();
    else if (value.isMap())  // a bracketed IPv6 host: keep its text
      d.branch = value.at("host") ? value.at("host")->text() : std::string();
    else
      d.branch.reset();
  }
  d.ensureParams().set(key, std::move(value));
}

// A value starting with a token character is read as a token first; "[" leads to the host rule, as
// in [2001:db8::1]; what is left is tried as a quoted string.
Value GrammarParser::_parse_gen_value() {
  return rule(R_gen_value, false, kNoToken, expect::kUnnamed, [&]() -> Value {
    if (cs::token.has(_ch)) {
      Value v = _parse_token();
      if (success) return v;
      const bool saved = _wantHost;
      _wantHost = true;
      v = _parse_host();
      _wantHost = saved;
      if (success) return v;
      return _parse_quoted_string();
    }
    if (_ch == '[' || _ch == -1) {
      // _wantHost is raised just for the _parse_host call and put back before success is tested,
      // so the caller's setting survives both outcomes.
      const bool saved = _wantHost;
      _wantHost = true;
      Value v = _parse_host();
      _wantHost = saved;
      if (success) return v;
    }
    return _parse_quoted_string();
  });
}

}  // namespace varrow

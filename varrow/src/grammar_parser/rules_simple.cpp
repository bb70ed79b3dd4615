// Sequence and simple header fields, the generic extension header, header values and message bodies.

#include "varrow/grammar_parser/expect.h"
#include "varrow/grammar_parser/grammar_parser.h"

namespace varrow {
namespace {

// Whether the Method rule, which tries its literal names (with case) before a token, takes `token` whole:
// a literal that only begins it is taken alone, cutting the token short.
bool cutBy(std::string_view token, std::string_view literal) {
  // A token equal to the literal is not cut, hence the strict size test: "INVITE" gives false,
  // "INVITEX" gives true, and the shorter "INV" gives false.
  return token.size() > literal.size() && token.starts_with(literal);
}
bool wholeMethod(std::string_view token) {
  // The token must not be empty, which _methodEnd checks before calling. The letters must follow
  // the switch in _parse_Method; other letters have no literal, so the token rule takes the whole
  // text.
  switch (token[0]) {
    case 'I': return !cutBy(token, "INVITE");
    case 'A': return !cutBy(token, "ACK");
    case 'O': return !cutBy(token, "OPTIONS");
    case 'B': return !cutBy(token, "BYE");
    case 'C': return !cutBy(token, "CANCEL");
    case 'R': return !cutBy(token, "REGISTER") && !cutBy(token, "REFER");
    case 'S': return !cutBy(token, "SUBSCRIBE");
    case 'N': return !cutBy(token, "NOTIFY");
    default: return true;
  }
}
}  // namespace

Value GrammarParser::parse_Allow_Events() {
  return rule(R_Allow_Events, false, kNoToken, expect::kEventType,
              [&] { return listOf([&] { return _parse_COMMA(); }, [&] { return _parse_event_type(); }); });
}

Value GrammarParser::parse_Call_ID() {
  return rule(R_Call_ID, false, kNoToken, expect::kWord, [&]() -> Value {
    NoCollect nc(*this);
    if (!_report && cs::word.has(_ch)) {  // word is pure: read directly in the first run
      auto wordEnd = [&](int p) { return cs::word.span(_input, p); };
      const int start = _cursor;
      // Ends are exclusive. In "a1@h" the first word ends at 2, the byte at 3 belongs to a word,
      // and the end becomes 4. In "a1@" it stays 2 and the "@" is left unread.
      int end = wordEnd(start);
      if (_byte(end) == '@' && cs::word.has(_byte(end + 1))) end = wordEnd(end + 1);
      _setCursor(end);
      success = true;
      return Value(_input.substr(start, end - start));
    }
    Seq s(*this);
    _parse_word();
    if (!success) return s.fail();
    // The part from "@" on is optional, so a Call-ID of one word succeeds as well.
    opt([&]() -> Value {
      Seq at(*this);
      _matchChar('@', "@");
      if (!success) return at.fail();
      Value w = _parse_word();
      if (!success) return at.fail();
      return w;
    });
    // The pieces are not collected, so the result is taken from the matched source text.
    return Value(_text());
  });
}

Value GrammarParser::parse_CSeq() {
  return rule(R_CSeq, false, kNoToken, expect::kDigit, [&]() -> Value {
    NoCollect nc(*this);
    // Both paths return the shared _parsedData, where cseq and method_text hold the outcome. When
    // the direct reading declines, the rules below start from the same position.
    if (!_report && _directCSeq()) return Value(_parsedData);
    Seq s(*this);
    _parse_CSeq_value();
    if (!success) return s.fail();
    _parse_LWS();
    if (!success) return s.fail();
    _parse_CSeq_method();
    if (!success) return s.fail();
    return Value(_parsedData);
  });
}

// Number, blanks and method read directly in the first run, with the writes of the rules once all of them
// matched; false, having written nothing, for a number beyond range, a line fold, a memo of Method in use or
// a method the Method rule would cut short.
bool GrammarParser::_directCSeq() {
  // For "314159 INVITE" starting at 0, digitsEnd is 6, method is 7 and end is 13, giving cseq
  // 314159 and the method text "INVITE".
  const int start = _cursor;
  const int digitsEnd = cs::digit.span(_input, start);
  const int method = cs::wsp.span(_input, digitsEnd);
  // A span that matches nothing returns its starting position, so these tests catch a missing
  // number and a missing blank. A line fold right after the digits also ends here and is left to
  // _parse_LWS.
  if (digitsEnd == start || method == digitsEnd) return false;
  const int end = _directMethodEnd(method);
  if (end < 0) return false;
  const auto number = parseDecimal(_input.substr(start, digitsEnd - start));
  if (!number) return false;
  // All checks are done by now; nothing from here on can decline, so the number and the method are
  // written together.
  _parsedData->cseq = *number;
  _takeMethod(method, end);
  _setCursor(end);
  success = true;
  return true;
}

// Gives the exclusive end of the method at pos, or -1 if there is none or the Method rule would
// stop sooner: "REFERS" gives -1 because that rule takes just "REFER". It changes no state.
int GrammarParser::_methodEnd(int pos) const {
  const int end = cs::token.span(_input, pos);
  // The empty case must be tested first, because wholeMethod reads the first character.
  if (end == pos || !wholeMethod(_input.substr(pos, end - pos))) return -1;
  return end;
}

// Adds the memo test to _methodEnd. A result of -1 tells the caller to go through the rules
// instead.
int GrammarParser::_directMethodEnd(int pos) const {
  const int end = _methodEnd(pos);
  if (end < 0 || !_memoFree(R_Method, pos)) return -1;
  return end;
}

// Expects pos and an end obtained from _directMethodEnd. It leaves the entry mark and the method
// text that _parse_Method would have left; emplace replaces an earlier text.
void GrammarParser::_takeMethod(int pos, int end) {
  _markEntry(R_Method, pos);
  _parsedData->method_text.emplace(_input.substr(pos, end - pos));
}

Value GrammarParser::_parse_CSeq_value() {
  return rule(R_CSeq_value, false, kNoToken, expect::kDigit, [&]() -> Value {
    Value v = _digits64();
    if (!success) return {};
    // The number is passed on through _parsedData, so the rule itself returns an empty Value. A
    // failed number returns before this write.
    _parsedData->cseq = v.asInt();
    return Value();
  });
}

Value GrammarParser::_parse_CSeq_method() {
  return rule(R_CSeq_method, false, kNoToken, expect::kToken, [&] { return _parse_Method(); });
}

Value GrammarParser::parse_Expires() {
  return rule(R_Expires, false, kNoToken, expect::kDigit, [&] { return _parse_delta_seconds(); });
}

// Reads digits as _parse_CSeq_value does, but returns the number as the result and writes nothing
// to _parsedData itself.
Value GrammarParser::parse_Max_Forwards() {
  return rule(R_Max_Forwards, false, kNoToken, expect::kDigit, [&] { return _digits64(); });
}

Value GrammarParser::parse_Min_Expires() {
  return rule(R_Min_Expires, false, kNoToken, expect::kDigit, [&] { return _parse_delta_seconds(); });
}

Value GrammarParser::parse_Proxy_Require() {
  return rule(R_Proxy_Require, false, kNoToken, expect::kToken,
              [&] { return listOf([&] { return _parse_COMMA(); }, [&] { return _parse_option_tag(); }); });
}

Value GrammarParser::_parse_option_tag() {
  return rule(R_option_tag, true, kNoToken, expect::kToken, [&] { return _parse_token(); });
}

Value GrammarParser::parse_Require() {
  return rule(R_Require, false, kNoToken, expect::kToken,
              [&] { return listOf([&] { return _parse_COMMA(); }, [&] { return _parse_option_tag(); }); });
}

Value GrammarParser::parse_Subject() {
  return rule(R_Subject, false, kNoToken, Expect{}, [&] { return opt([&] { return _parse_TEXT_UTF8_TRIM(); }); });
}

// Wrapping the list in opt lets an empty header succeed; Require and Proxy-Require use the same
// list without that wrapper.
Value GrammarParser::parse_Supported() {
  return rule(R_Supported, false, kNoToken, Expect{}, [&] {
    return opt([&] { return listOf([&] { return _parse_COMMA(); }, [&] { return _parse_option_tag(); }); });
  });
}

Value GrammarParser::parse_extension_header() {
  return rule(R_extension_header, false, kNoToken, expect::kToken, [&]() -> Value {
    Seq s(*this);
    Value name = _parse_token();
    if (!success) return s.fail();
    _parse_HCOLON();
    if (!success) return s.fail();
    // Needs no test of success: the value is a repetition that may match nothing, so a header with
    // an empty value is accepted.
    Value value = _parse_header_value();
    // The list holds name, colon and value in that order. The colon is a constant, so white space
    // around it in the source is dropped.
    return _list({name, ":", value});
  });
}

Value GrammarParser::_parse_header_value() {
  return rule(R_header_value, false, kNoToken, Expect{}, [&]() -> Value {
    return star([&]() -> Value {
      // LWS is the sole choice for a character that can start it. At a line end without a
      // following blank it fails, which ends the repetition and so the header value; blanks just
      // before such a line end stay unread too.
      if (cs::lwsStart.has(_ch)) return _parse_LWS();
      if (cs::utf8Cont.has(_ch)) return _parse_UTF8_CONT();
      return _parse_TEXT_UTF8char();
    });
  });
}

// Takes all bytes up to the end of the input, line ends included; an empty body also succeeds.
Value GrammarParser::parse_message_body() {
  return rule(R_message_body, false, kNoToken, Expect{}, [&] { return star([&] { return _parse_OCTET(); }); });
}

}  // namespace varrow

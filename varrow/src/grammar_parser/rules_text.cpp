// UTF-8 text, words, comments and quoted strings.

#include "varrow/grammar_parser/expect.h"
#include "varrow/grammar_parser/grammar_parser.h"

namespace varrow {
namespace {

// Reads the text elements that other rules build on: UTF-8 characters, words, nested comments and
// quoted strings. Most rules choose their branch by the current byte `_ch`, which is -1 at the end
// of the input, and hand multi-byte characters to `_parse_UTF8_NONASCII`. Comments recurse, with
// the shared counter `_commentDepth` limiting the nesting. Quoted strings are scanned in place
// instead, and the two rules for them share one body and differ in the value they return.
constexpr const char* kExpText[] = {"TEXT_UTF8char"};
constexpr const char* kExpNonAscii[] = {"UTF8_NONASCII"};
constexpr const char* kExpCont[] = {"UTF8_CONT"};
constexpr const char* kExpComment[] = {"("};
constexpr const char* kExpCtext[] = {"ctext"};
constexpr const char* kExpQdtext[] = {"qdtext"};
constexpr const char* kExpPair[] = {"'\\'"};

// Number of continuation bytes that follow a lead byte; 0 for a byte that begins no sequence.
int continuationCount(int lead) {
  // The ranges go up to six-byte sequences, as SIP's grammar does, and not just the four bytes of
  // present-day UTF-8. Only the lead byte is judged: 0xE2 gives 2, while a continuation byte such
  // as 0x82 gives 0.
  if (lead >= 0xC0 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF7) return 3;
  if (lead >= 0xF8 && lead <= 0xFB) return 4;
  if (lead >= 0xFC && lead <= 0xFD) return 5;
  return 0;
}

// Blanks are left out so that `_parse_TEXT_UTF8_TRIM` can decide whether they lie inside the text
// or trail it.
constexpr CharSet kTextAscii{{0x21, 0x7E}};
// The gaps are '(' and ')' (0x28, 0x29) and the backslash (0x5C), which have a meaning of their
// own inside a comment.
constexpr CharSet kCtextAscii{{0x21, 0x27}, {0x2A, 0x5B}, {0x5D, 0x7E}};
// The gaps are the double quote (0x22), which ends the string, and the backslash (0x5C), which
// starts a quoted pair.
constexpr CharSet kQdtextAscii{{0x21, 0x21}, {0x23, 0x5B}, {0x5D, 0x7E}};
// The gaps are LF (0x0A) and CR (0x0D): a backslash cannot escape a line break.
constexpr CharSet kPairEscapable{{0x00, 0x09}, {0x0B, 0x0C}, {0x0E, 0x7F}};

}  // namespace

// Returns the text without trailing white space but with the inner white space as written.
Value GrammarParser::_parse_TEXT_UTF8_TRIM() {
  return rule(R_TEXT_UTF8_TRIM, false, kNoToken, kExpText, [&]() -> Value {
    NoCollect nc(*this);
    if (!kTextAscii.has(_ch) && !cs::utf8Lead.has(_ch)) return _fail();
    Seq s(*this);
    plus([&] { return _parse_TEXT_UTF8char(); });
    if (!success) return s.fail();
    // A round counts only if a character follows the white space; otherwise `more.fail()` gives
    // the blanks back. For "a b  " the first round takes " b", the next finds no character, and
    // the text is "a b".
    star([&]() -> Value {
      Seq more(*this);
      star([&] { return _parse_LWS(); });
      Value c = _parse_TEXT_UTF8char();
      if (!success) return more.fail();
      return c;
    });
    return Value(_text());
  });
}

Value GrammarParser::_parse_TEXT_UTF8char() {
  return rule(R_TEXT_UTF8char, true, kNoToken, kExpText, [&]() -> Value {
    if (kTextAscii.has(_ch)) return _matchRange(0x21, 0x7E);
    if (cs::utf8Lead.has(_ch)) return _parse_UTF8_NONASCII();
    return _fail();
  });
}

// The lead byte fixes how many continuation bytes must follow: 0xE2 0x82 0xAC needs two. If one is
// missing the whole character fails, not just its tail.
Value GrammarParser::_parse_UTF8_NONASCII() {
  return rule(R_UTF8_NONASCII, true, kNoToken, kExpNonAscii, [&]() -> Value {
    const int n = continuationCount(_ch);
    if (n == 0) return _fail();
    Seq s(*this);
    ValueList bytes;
    // Cannot fail: a non-zero count already means that the byte lies between 0xC0 and 0xFD.
    Value lead = _matchRange(0xC0, 0xFD);
    if (_collect) bytes.push_back(std::move(lead));
    for (int i = 0; i < n; ++i) {
      Value c = _parse_UTF8_CONT();
      if (!success) return s.fail();
      if (_collect) bytes.push_back(std::move(c));
    }
    return _collect ? Value(std::move(bytes)) : Value();
  });
}

Value GrammarParser::_parse_UTF8_CONT() {
  return rule(R_UTF8_CONT, true, T_UTF8_CONT, kExpCont, [&] { return _matchRange(0x80, 0xBF); });
}

// The test of the first byte ensures that the run is not empty, so the loop needs no check
// afterwards.
Value GrammarParser::_parse_token_nodot() {
  return rule(R_token_nodot, true, kNoToken, expect::kTokenNoDot, [&]() -> Value {
    if (!cs::tokenNoDot.has(_ch)) return _fail();
    const int start = _cursor;
    while (cs::tokenNoDot.has(_ch)) _advance(1);
    success = true;
    return Value(_input.substr(start, _cursor - start));
  });
}

Value GrammarParser::_parse_word() {
  return rule(R_word, true, kNoToken, expect::kWord, [&]() -> Value {
    if (!cs::word.has(_ch)) return _fail();
    const int start = _cursor;
    while (cs::word.has(_ch)) _advance(1);
    success = true;
    return Value(_input.substr(start, _cursor - start));
  });
}

// Reads a comment with its nested comments, as in "(a(b)c)", where the inner one is a second call
// at depth 2. White space may come before the opening parenthesis, hence the second test on `_ch`.
Value GrammarParser::parse_comment() {
  return rule(R_comment, false, kNoToken, kExpComment, [&]() -> Value {
    if (_ch != '(' && !cs::lwsStart.has(_ch)) return _fail();
    // Each level is one more nested call: past the cap the rule fails rather than exhaust the stack.
    if (_commentDepth >= kMaxCommentDepth) return _fail();
    ++_commentDepth;
    Seq s(*this);
    // The body is a lambda so that its early failure returns still reach the decrement below. A
    // return straight out of the rule would leave the depth raised and use up the cap for later
    // comments.
    Value result = [&]() -> Value {
      Value open = _parse_LPAREN();
      if (!success) return s.fail();
      Value items = star([&]() -> Value {
        // `_parse_ctext` comes first and also takes white space; parentheses and backslashes are
        // not in its set and fall through to the branches below.
        Value v = _parse_ctext();
        if (success) return v;
        if (_ch == '\\') return _parse_quoted_pair();
        if (_ch == '(' || cs::lwsStart.has(_ch)) return parse_comment();
        return _fail();
      });
      Value close = _parse_RPAREN();
      if (!success) return s.fail();
      return _list({open, items, close});
    }();
    --_commentDepth;
    return result;
  });
}

Value GrammarParser::_parse_ctext() {
  return rule(R_ctext, false, kNoToken, kExpCtext, [&]() -> Value {
    if (kCtextAscii.has(_ch)) return _matchSet(kCtextAscii);
    if (cs::utf8Lead.has(_ch)) return _parse_UTF8_NONASCII();
    if (cs::lwsStart.has(_ch) || _ch == -1) return _parse_LWS();
    return _fail();
  });
}

namespace {
// The content of a quoted string with each quoted pair replaced by the byte it escapes.
std::string unescapeQuoted(std::string_view content) {
  if (content.find('\\') == std::string_view::npos) return std::string(content);
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    // Skips the backslash and copies the next byte unread, so an escaped backslash yields one
    // backslash and does not start another pair. The content a\"b becomes a"b. A backslash at the
    // very end has nothing to escape and is kept.
    if (content[i] == '\\' && i + 1 < content.size()) ++i;
    out += content[i];
  }
  return out;
}
}  // namespace

// Both quoted rules match the same text; `clean` selects the value: everything as written, or the content.
#define VARROW_QUOTED_STRING_BODY(clean)                                    \
  [&]() -> Value {                                                          \
    NoCollect nc(*this);                                                    \
    if (_ch != '"' && !cs::lwsStart.has(_ch)) return _fail();               \
    Seq s(*this);                                                           \
    _parse_SWS();                                                           \
    _parse_DQUOTE();                                                        \
    if (!success) return s.fail();                                          \
    const int contentStart = _cursor;                                       \
    _scanQuotedContent();                                                   \
    const int contentEnd = _cursor;                                         \
    _parse_DQUOTE();                                                        \
    if (!success) return s.fail();                                          \
    if (!(clean)) return Value(_text());                                    \
    return Value(unescapeQuoted(_input.substr(contentStart, contentEnd - contentStart))); \
  }

// *( qdtext / quoted_pair ) read byte by byte, with line folds through LWS.
void GrammarParser::_scanQuotedContent() {
  // Stops without failing at the first byte that cannot belong to the content. The caller then
  // expects the closing quote there, and that check alone decides whether the string is valid.
  for (;;) {
    // Runs of plain text first: one cursor move per run.
    int p = _cursor;
    while (kQdtextAscii.has(_byte(p))) ++p;
    if (p != _cursor) _setCursor(p);
    const int c = _ch;
    // Both bytes are taken together, so an escaped quote does not end the string. A backslash
    // before CR or LF matches no branch and ends the scan.
    if (c == '\\' && kPairEscapable.has(_byte(_cursor + 1))) {
      _advance(2);
    } else if (kQdtextAscii.has(c)) {
      _advance(1);
    } else if (cs::utf8Lead.has(c)) {
      const int n = continuationCount(c);
      int k = 1;
      while (k <= n && cs::utf8Cont.has(_byte(_cursor + k))) ++k;
      // The sequence is cut short, and the cursor stays on its lead byte. With 0xE2, `n` is 2 and
      // `k` must reach 3; one continuation byte leaves it at 2.
      if (k <= n) return;
      _advance(n + 1);
    } else if (cs::lwsStart.has(c)) {
      // The old value is put back before `success` is tested, so it is restored on the failure
      // path too.
      const int testing = _testing;
      _testing = _cursor;
      _parse_LWS();
      _testing = testing;
      if (!success) return;
    } else {
      return;
    }
  }
}

// The value runs from the start of the match, so it includes white space before the string, both
// quotes and the backslashes.
Value GrammarParser::_parse_quoted_string() {
  return rule(R_quoted_string, true, kNoToken, expect::kQuoted, VARROW_QUOTED_STRING_BODY(false));
}

// Gives what stands between the quotes with the pairs resolved; line folds in it stay as written.
// It needs a rule id of its own because both rules are memoised and their values differ for the
// same text.
Value GrammarParser::_parse_quoted_string_clean() {
  return rule(R_quoted_string_clean, true, kNoToken, expect::kQuoted, VARROW_QUOTED_STRING_BODY(true));
}

#undef VARROW_QUOTED_STRING_BODY

Value GrammarParser::_parse_qdtext() {
  return rule(R_qdtext, true, kNoToken, kExpQdtext, [&]() -> Value {
    if (cs::lwsStart.has(_ch)) return _parse_LWS();
    if (kQdtextAscii.has(_ch)) return _matchSet(kQdtextAscii);
    if (cs::utf8Lead.has(_ch)) return _parse_UTF8_NONASCII();
    if (_ch == -1) return _parse_LWS();
    return _fail();
  });
}

// The backslash is known to be there, so `success` after the second match tells whether the
// escaped byte was acceptable; if not, the backslash is given back as well.
Value GrammarParser::_parse_quoted_pair() {
  return rule(R_quoted_pair, true, T_quoted_pair, kExpPair, [&]() -> Value {
    if (_ch != '\\') return _fail();
    Seq s(*this);
    Value bs = _matchChar('\\', "\\");
    Value c = _matchSet(kPairEscapable);
    if (!success) return s.fail();
    return _list({bs, c});
  });
}

}  // namespace varrow

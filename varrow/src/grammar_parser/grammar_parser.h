#pragma once

// The SIP grammar as a memoising recursive-descent parser over the UTF-8 bytes of one text: one member
// function per grammar rule, started from a rule chosen by name. See README.md beside this file for the
// rule pattern every rule function follows.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "grammar_parser/char_set.h"
#include "grammar_parser/parsed_data.h"
#include "grammar_parser/rule_ids.h"
#include "grammar_parser/value.h"

namespace varrow {

// One record of the failure report.
struct GrammarParserError {
  int kind = 1;  // 1: names what was expected; 4: names only the unexpected input
  std::string message;
  int position = 0;
  int start = 0;
  bool operator==(const GrammarParserError& o) const {
    return kind == o.kind && position == o.position && start == o.start && message == o.message;
  }
};

// Expectation texts recorded when a rule fails; a null entry stands for "nothing to name".
using Expect = std::span<const char* const>;

class GrammarParser {
 public:
  GrammarParser();

  // Runs the start rule `startRule` over `text` and returns its value. Throws std::invalid_argument
  // ("Invalid rule name: X.") for a name that is no start rule; malformed text never throws: `success`
  // is then false and `errors()` describes the furthest failure.
  Value parse(std::string_view text, std::string_view startRule);

  // Every start-rule name, in grammar order.
  static const std::vector<std::string_view>& startRuleNames();

  bool success = true;
  std::vector<GrammarParserError> errors() const;
  void reset();

  ParsedData& parsedData() { return *_parsedData; }
  std::shared_ptr<ParsedData> parsedDataPtr() const { return _parsedData; }
  const std::string& startRule() const { return _startRule; }
  int cursor() const { return _cursor; }

  // The decimal value of a digit text; 0 when it is empty or beyond the signed 64-bit range.
  static std::int64_t parseInt(std::string_view digits);
  // The same, but nothing for a value beyond the signed 64-bit range.
  static std::optional<std::int64_t> parseDecimal(std::string_view digits);

  // Deepest nesting of comments; deeper input fails the rule instead of exhausting the stack.
  static constexpr int kMaxCommentDepth = 200;

  // ---- Public rule operations.
  Value parse_LHEX();
  Value parse_separators();
  Value parse_comment();

  // ---- Lexical rules and generic parameters.
  Value _parse_CRLF();
  Value _parse_DIGIT();
  Value _parse_ALPHA();
  Value _parse_HEXDIG();
  Value _parse_WSP();
  Value _parse_OCTET();
  Value _parse_DQUOTE();
  Value _parse_SP();
  Value _parse_HTAB();
  Value _parse_alphanum();
  Value _parse_reserved();
  Value _parse_unreserved();
  Value _parse_mark();
  Value _parse_escaped();
  Value _parse_LWS();
  Value _parse_SWS();
  Value _parse_HCOLON();
  Value _parse_token();
  Value _parse_STAR();
  Value _parse_SLASH();
  Value _parse_EQUAL();
  Value _parse_LPAREN();
  Value _parse_RPAREN();
  Value _parse_RAQUOT();
  Value _parse_LAQUOT();
  Value _parse_COMMA();
  Value _parse_SEMI();
  Value _parse_COLON();
  Value _parse_LDQUOT();
  Value _parse_RDQUOT();
  Value _parse_generic_param();
  Value _parse_gen_value();

  // ---- Text, words, comments and quoted strings.
  Value _parse_TEXT_UTF8_TRIM();
  Value _parse_TEXT_UTF8char();
  Value _parse_UTF8_NONASCII();
  Value _parse_UTF8_CONT();
  Value _parse_token_nodot();
  Value _parse_word();
  Value _parse_ctext();
  Value _parse_quoted_string();
  Value _parse_quoted_string_clean();
  Value _parse_qdtext();
  Value _parse_quoted_pair();

  // ---- Hosts and IP addresses.
  Value _parse_host();
  Value _parse_hostname();
  Value _parse_domainlabel();
  Value _parse_toplabel();
  Value _parse_hosttoken();
  Value _parse_IPv6reference();
  Value _parse_IPv6address();
  Value _parse_h16();
  Value _parse_ls32();
  Value _parse_IPv4address();
  Value _parse_dec_octet();
  Value _parse_port();
  Value _parse_hostport();

  // ---- SIP URIs, their parameters and headers.
  Value _parse_SIP_URI_noparams();
  Value _parse_SIP_URI();
  Value _parse_uri_scheme();
  Value _parse_uri_scheme_sips();
  Value _parse_uri_scheme_sip();
  Value _parse_userinfo();
  Value _parse_user();
  Value _parse_user_unreserved();
  Value _parse_password();
  Value _parse_uri_parameters();
  Value _parse_uri_parameter();
  Value _parse_transport_param();
  Value _parse_other_transport();
  Value _parse_user_param();
  Value _parse_method_param();
  Value _parse_ttl_param();
  Value _parse_maddr_param();
  Value _parse_lr_param();
  Value _parse_other_param();
  Value _parse_pname();
  Value _parse_pvalue();
  Value _parse_paramchar();
  Value _parse_param_unreserved();
  Value _parse_headers();
  Value _parse_header();
  Value _parse_hname();
  Value _parse_hvalue();
  Value _parse_hnv_unreserved();
  Value _parse_ttl();

  // ---- Methods.
  Value _parse_INVITEm();
  Value _parse_ACKm();
  Value _parse_OPTIONSm();
  Value _parse_BYEm();
  Value _parse_CANCELm();
  Value _parse_REGISTERm();
  Value _parse_SUBSCRIBEm();
  Value _parse_NOTIFYm();
  Value _parse_REFERm();
  Value _parse_Method();

  // ---- Name-addr and display names.
  Value _parse_name_addr();
  Value _parse_addr_spec();
  Value _parse_display_name();

  // ---- Header fields.
  Value parse_Name_Addr_Header();

 private:
  // ---- Engine primitives.
  Value _matchChar(int code, const char* text);
  Value _matchString(std::string_view literal, bool ignoreCase);
  Value _matchRange(int low, int high);
  Value _matchMapping(int low, int high, const bool* flags);
  Value _matchSet(const CharSet& set);
  // A literal element of a sequence: matched, and recorded as expected when it fails past `_testing`.
  Value _lit(int code, const char* text);
  Value _lit(const char* literal, bool ignoreCase = true);
  // The punctuation pattern: optional white space, one byte, optional white space.
  Value _punct(int code, const char* text, bool before, bool after);
  void _failure(Expect expect);
  std::string _text() const;
  // The one-character text of a byte: its own character up to 127, otherwise the character whose code is
  // the byte value (so each byte of a multi-byte sequence becomes one character).
  static Value _charValue(int byte);
  void _setCursor(int pos);
  void _advance(int n) { _setCursor(_cursor + n); }

  struct MemoEntry {
    Value value;
    int end;
    bool success;
  };
  // Memo prologue: true with `out` set when the memo answers for `rule` at the cursor.
  bool _getFromCache(Rule rule, Value& out);
  void _addToCache(const Value& value, int start, Rule rule);

  // The rule pattern: memo prologue, token prologue, body, failure record, memo epilogue, token epilogue.
  template <class Body>
  Value rule(Rule id, bool memo, int token, Expect expect, Body&& body);

  // Runs `item` as an optional element: never fails.
  template <class F>
  Value opt(F&& item);
  // Zero or more; the list of item values.
  template <class F>
  Value star(F&& item, int max = -1);
  // One or more; null on failure.
  template <class F>
  Value plus(F&& item, int max = -1);

  // Saves the cursor for a sequence; `fail` backtracks and yields null with success false.
  struct Seq {
    GrammarParser& p;
    int cursor, ch, startPos;
    explicit Seq(GrammarParser& parser)
        : p(parser), cursor(parser._cursor), ch(parser._ch), startPos(parser._startPos) {
      p._startPos = p._cursor;
    }
    ~Seq() { p._startPos = startPos; }
    Value fail() {
      p._cursor = cursor;
      p._ch = ch;
      p.success = false;
      return {};
    }
    Seq(const Seq&) = delete;
    Seq& operator=(const Seq&) = delete;
  };

  Value _fail() {
    success = false;
    return {};
  }
  Value _hostResult();
  // Builds the URI of the SIP URI rules from the record's fields; -1 when it cannot be built.
  Value _buildUri(bool withParams);
  // Builds a name-addr header from the record's uri, display name and params; null when it cannot be built.
  std::shared_ptr<NameAddrHeader> _buildNameAddr();
  Value _methodLiteral(Rule id, int token, const char* literal);
  // A run of items matched by `item`, joined as text (escapes as written).
  template <class F>
  Value joinedRun(F&& item, bool atLeastOne);

  // ---- State.
  int _memoMarks[kRuleCount];
  bool _memoOn[kRuleCount];
  std::unique_ptr<std::unordered_map<std::uint64_t, MemoEntry>> _memo;
  int _ch = -1;
  int _cursor = 0;
  std::vector<const char*> _expectedNames;
  int _failurePos = -1;
  std::string_view _input;
  std::string _ownedInput;
  int _inputLen = 0;
  int _startPos = 0;
  int _testing = -1;
  int _tokenNumber = -1;
  int _tokenStartPos = -1;
  int _commentDepth = 0;
  std::string _startRule;
  std::shared_ptr<ParsedData> _parsedData;
};

// Display names of the named terminals (token rules), by token number.
extern const char* const kTokenDisplayNames[29];

template <class Body>
Value GrammarParser::rule(Rule id, bool memo, int token, Expect expect, Body&& body) {
  const int start = _cursor;
  if (memo) {
    if (_memoMarks[id] < start) {
      _memoMarks[id] = start;
    } else {
      Value hit;
      if (_getFromCache(id, hit)) return hit;
    }
  }
  if (token >= 0) {
    _tokenNumber = token;
    _tokenStartPos = start;
  }
  Value value = body();
  if (!success && _testing < _cursor) _failure(expect);
  if (memo && _memoOn[id]) _addToCache(value, start, id);
  if (token >= 0) {
    _tokenNumber = -1;
    _tokenStartPos = -1;
  }
  return value;
}

template <class F>
Value GrammarParser::joinedRun(F&& item, bool atLeastOne) {
  std::string text;
  bool any = false;
  const int testing = _testing;
  for (;;) {
    if (any || !atLeastOne) _testing = _cursor;
    Value v = item();
    if (!success) break;
    text += v.text();
    any = true;
  }
  _testing = testing;
  success = any || !atLeastOne;
  if (!success) return {};
  return Value(std::move(text));
}

template <class F>
Value GrammarParser::opt(F&& item) {
  const int testing = _testing;
  _testing = _cursor;
  Value v = item();
  if (!success) v = Value();
  success = true;
  _testing = testing;
  return v;
}

template <class F>
Value GrammarParser::star(F&& item, int max) {
  const int testing = _testing;
  ValueList list;
  while (max < 0 || static_cast<int>(list.size()) < max) {
    _testing = _cursor;
    const int before = _cursor;
    Value v = item();
    if (!success) break;
    list.push_back(std::move(v));
    if (_cursor == before) break;  // an item that matched nothing would match nothing forever
  }
  success = true;
  _testing = testing;
  return Value(std::move(list));
}

template <class F>
Value GrammarParser::plus(F&& item, int max) {
  Value first = item();
  if (!success) return {};
  const int testing = _testing;
  ValueList list;
  list.push_back(std::move(first));
  while (max < 0 || static_cast<int>(list.size()) < max) {
    _testing = _cursor;
    const int before = _cursor;
    Value v = item();
    if (!success) break;
    list.push_back(std::move(v));
    if (_cursor == before) break;
  }
  success = true;
  _testing = testing;
  return Value(std::move(list));
}

}  // namespace varrow

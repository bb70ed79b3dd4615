#pragma once

// The SIP grammar as a memoising recursive-descent parser over the UTF-8 bytes of one text: one member
// function per grammar rule, started from a rule chosen by name. See README.md beside this file for the
// rule pattern every rule function follows.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "varrow/grammar_parser/char_set.h"
#include "varrow/grammar_parser/parsed_data.h"
#include "varrow/grammar_parser/rule_ids.h"
#include "varrow/grammar_parser/value.h"

namespace varrow {

struct StartRule;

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
  ~GrammarParser();
  GrammarParser(const GrammarParser&) = delete;
  GrammarParser& operator=(const GrammarParser&) = delete;

  // Runs the start rule `startRule` over `text` and returns its value. Throws std::invalid_argument
  // ("Invalid rule name: X.") for a name that is no start rule; malformed text never throws: `success`
  // is then false and `errors()` describes the furthest failure.
  Value parse(std::string_view text, std::string_view startRule);
  // The same for a rule from the start-rule table, with a fresh record: lets one parser read the header
  // values of a message one after another.
  Value parseWithFreshRecord(std::string_view text, const StartRule& rule);
  // This thread's parser for whole messages: made once, so that a message does not pay for setting up the
  // memo arrays and the first record again. Only for one parse at a time, and never from inside a rule.
  static GrammarParser& threadParser();

  // Every start-rule name, in grammar order.
  static const std::vector<std::string_view>& startRuleNames();

  // The fast paths of the grammar and of the message parser, on unless a test switches them off to compare
  // them with the plain rule path. Off, every parse is one recording run that builds the structural values
  // everywhere, from a fresh record and a cleared memo, and the message parser files every header by its
  // name. Read once at the start of each parse.
  static void setFastPaths(bool on) { fastPathsOn_.store(on, std::memory_order_relaxed); }
  static bool fastPaths() { return fastPathsOn_.load(std::memory_order_relaxed); }

  bool success = true;
  // Set when the first run of the last parse failed and the recording run matched: a fast path refused
  // what the rules take (the value is still the rules' one).
  bool firstRunFailed = false;
  std::vector<GrammarParserError> errors() const;

  ParsedData& parsedData() { return *_parsedData; }
  std::shared_ptr<ParsedData> parsedDataPtr() const { return _parsedData; }
  std::string_view startRule() const { return _startRule; }
  int cursor() const { return _cursor; }

  // The decimal value of a digit text; 0 when it is empty or beyond the signed 64-bit range.
  static std::int64_t parseInt(std::string_view digits);
  // The same, but nothing for a value beyond the signed 64-bit range.
  static std::optional<std::int64_t> parseDecimal(std::string_view digits);

  // A Contact or Record-Route entry as parseMessage files it: the value's text and its header, null when it
  // could not be built. While `handOverEntries` is set, each entry is appended to `handedEntries` instead
  // of the record's list of "raw"/"parsed" maps, and the Contact and Record-Route rules yield null.
  struct AddressEntry {
    std::string_view raw;  // a view of the input
    std::shared_ptr<NameAddrHeader> header;
  };
  bool handOverEntries = false;
  std::vector<AddressEntry> handedEntries;

  // Header values of the common shape read whole, without a run of the rules (rules_whole_values.cpp), for
  // the message parser: each gives what a parse from the value's start rule gives (a record value as a new
  // record), or declines (null, false) and leaves the value to that parse. The record and memo of this
  // parser are left alone.
  // A request's start line: its method as written and its SIP or SIPS Request-URI.
  bool readRequestLine(std::string_view text, std::string_view& method, std::shared_ptr<URI>& uri);
  // A response's start line: its status code and reason phrase.
  bool readStatusLine(std::string_view text, int& code, std::string_view& reason);
  // The header of a From or To value.
  std::shared_ptr<NameAddrHeader> readFromTo(std::string_view text);
  // The same read without the header, for a message that builds it only when it is read: true exactly
  // where readFromTo gives a header, with the tag it would have (a view of `text`).
  bool checkFromTo(std::string_view text, std::optional<std::string_view>& tag);
  // A Contact (`contact`) or Record-Route list's entries, appended to `handedEntries`; none when it declines.
  // Without `build` the entries are read the same way but come with no header.
  bool readAddressList(std::string_view text, bool contact, bool build = true);
  std::shared_ptr<ParsedData> readVia(std::string_view text);
  std::shared_ptr<ParsedData> readCSeq(std::string_view text);
  // The same reads without the record, for a message that keeps only these fields of the value: true
  // exactly where readVia and readCSeq give a record, with the record's branch (a view of `text`, none
  // without one), or its number and method as written.
  bool readViaBranch(std::string_view text, std::optional<std::string_view>& branch);
  bool readCSeqParts(std::string_view text, std::int64_t& number, std::string_view& method);
  std::shared_ptr<ParsedData> readEvent(std::string_view text);
  // A WWW-Authenticate or Proxy-Authenticate challenge (rules_auth.cpp).
  std::shared_ptr<ParsedData> readChallenge(std::string_view text);
  // The media type of a Content-Type value: the text the rule gives.
  std::optional<std::string_view> readMediaType(std::string_view text);

  struct MemoTable;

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
  Value _paramcharRun();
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

  // ---- Start line and generic URIs.
  Value parse_Request_Response();
  Value _parse_Request_Line();
  Value _parse_Request_URI();
  Value _parse_absoluteURI();
  Value _parse_hier_part();
  Value _parse_net_path();
  Value _parse_abs_path();
  Value _parse_opaque_part();
  Value _parse_uric();
  Value _parse_uric_no_slash();
  Value _parse_path_segments();
  Value _parse_segment();
  Value _parse_param();
  Value _parse_pchar();
  Value _parse_scheme();
  Value _parse_authority();
  Value _parse_srvr();
  Value _parse_reg_name();
  Value _parse_query();
  Value _parse_SIP_Version();
  Value _parse_Status_Line();
  Value _parse_Status_Code();
  Value _parse_extension_code();
  Value _parse_Reason_Phrase();

  // ---- Address headers.
  Value parse_Contact();
  Value _parse_contact_param();
  Value _parse_contact_params();
  Value _parse_contact_extension();
  Value _parse_c_p_q();
  Value _parse_c_p_expires();
  Value _parse_delta_seconds();
  Value _parse_qvalue();
  Value parse_From();
  Value _parse_from_param();
  Value _parse_tag_param();
  Value parse_Record_Route();
  Value _parse_rec_route();
  Value _parse_rr_param();
  Value parse_Route();
  Value _parse_route_param();
  Value parse_To();
  Value _parse_to_param();

  // ---- Via.
  Value parse_Via();
  Value _parse_via_param();
  Value _parse_via_params();
  Value _parse_via_ttl();
  Value _parse_via_maddr();
  Value _parse_via_received();
  Value _parse_via_branch();
  Value _parse_response_port();
  Value _parse_sent_protocol();
  Value _parse_protocol_name();
  Value _parse_transport();
  Value _parse_sent_by();
  Value _parse_via_host();
  Value _parse_via_port();

  // ---- Authentication challenges.
  Value parse_Proxy_Authenticate();
  Value parse_WWW_Authenticate();
  Value _parse_challenge();
  Value _parse_other_challenge();
  Value _parse_auth_param();
  Value _parse_auth_param_name();
  Value _parse_digest_cln();
  Value _parse_realm();
  Value _parse_realm_value();
  Value _parse_domain();
  Value _parse_URI();
  Value _parse_nonce();
  Value _parse_nonce_value();
  Value _parse_opaque();
  Value _parse_stale();
  Value _parse_algorithm();
  Value _parse_qop_options();
  Value _parse_qop_value();

  // ---- Content header fields.
  Value parse_Content_Disposition();
  Value _parse_disp_type();
  Value _parse_disp_param();
  Value _parse_handling_param();
  Value parse_Content_Encoding();
  Value _parse_content_coding();
  Value parse_Content_Length();
  Value parse_Content_Type();
  Value _parse_media_type();
  Value _parse_m_type();
  Value _parse_discrete_type();
  Value _parse_composite_type();
  Value _parse_extension_token();
  Value _parse_x_token();
  Value _parse_m_subtype();
  Value _parse_m_parameter();
  Value _parse_m_value();

  // ---- Events, subscription state, transfer and session timers.
  Value parse_Event();
  Value _parse_event_type();
  Value _parse_event_package();
  Value parse_Subscription_State();
  Value _parse_substate_value();
  Value _parse_subexp_params();
  Value _parse_event_reason_value();
  Value parse_uuid_URI();
  Value _parse_uuid();
  Value _parse_hex4();
  Value _parse_hex8();
  Value _parse_hex12();
  Value parse_Refer_To();
  Value parse_Replaces();
  Value _parse_call_id();
  Value _parse_replaces_param();
  Value _parse_to_tag();
  Value _parse_from_tag();
  Value _parse_early_flag();
  Value parse_Reason();
  Value _parse_reason_param();
  Value _parse_reason_cause();
  Value parse_Session_Expires();
  Value _parse_s_e_expires();
  Value _parse_s_e_params();
  Value _parse_s_e_refresher();

  // ---- Sequence and simple header fields.
  Value parse_Allow_Events();
  Value parse_Call_ID();
  Value parse_CSeq();
  Value _parse_CSeq_value();
  Value _parse_CSeq_method();
  Value parse_Expires();
  Value parse_Max_Forwards();
  Value parse_Min_Expires();
  Value parse_Proxy_Require();
  Value _parse_option_tag();
  Value parse_Require();
  Value parse_Subject();
  Value parse_Supported();
  Value parse_extension_header();
  Value _parse_header_value();
  Value parse_message_body();

 private:
  // Inline, like `run`: both are defined in grammar_parser.cpp, the one file that calls them, so that a
  // parse reaches its start rule without a call per step.
  inline void reset();

  // ---- Engine primitives.
  Value _matchChar(int code, const char* text) {
    if (_ch != code) return _fail();
    _advance(1);
    success = true;
    return _collect ? Value(text) : Value();
  }
  // Yields the literal's own text (as the grammar writes it).
  Value _matchString(std::string_view literal, bool ignoreCase) {
    if (!_matchLiteral(literal, ignoreCase)) return {};
    return Value(literal);
  }
  // The same match where the caller needs no value: no text is built.
  bool _matchLiteral(std::string_view literal, bool ignoreCase) {
    // Most tries fail on the first byte.
    if (!literal.empty() && _ch != static_cast<unsigned char>(literal[0])) {
      const int folded = static_cast<unsigned char>(literal[0]) | 0x20;
      if (!ignoreCase || folded < 'a' || folded > 'z' || (_ch | 0x20) != folded) {
        success = false;
        return false;
      }
    }
    return _matchLiteralBytes(literal, ignoreCase);
  }
  bool _matchLiteralBytes(std::string_view literal, bool ignoreCase);
  // A literal element of a sequence: its text only while structural values are collected.
  Value _matchElement(std::string_view literal, bool ignoreCase) {
    if (!_matchLiteral(literal, ignoreCase)) return {};
    return _collect ? Value(literal) : Value();
  }
  Value _matchRange(int low, int high) {
    if (_ch < low || _ch > high) return _fail();
    const int byte = _ch;
    _advance(1);
    success = true;
    return _collect ? _charValue(byte) : Value();
  }
  Value _matchMapping(int low, int high, const bool* flags);
  Value _matchSet(const CharSet& set) {
    if (!set.has(_ch)) return _fail();
    const int byte = _ch;
    _advance(1);
    success = true;
    return _collect ? _charValue(byte) : Value();
  }
  // A literal element of a sequence: matched, and recorded as expected when it fails past `_testing`.
  Value _lit(int code, const char* text);
  Value _lit(const char* literal, bool ignoreCase = true);
  // The punctuation pattern: optional white space, one byte, optional white space.
  Value _punct(int code, const char* text, bool before, bool after);
  void _failure(Expect expect);
  // The input from `_startPos` to the cursor (a view: texts are built once, where they are kept).
  std::string_view _text() const {
    return _input.substr(static_cast<std::size_t>(_startPos), static_cast<std::size_t>(_cursor - _startPos));
  }
  // The one-character text of a byte: its own character up to 127, otherwise the character whose code is
  // the byte value (so each byte of a multi-byte sequence becomes one character).
  static Value _charValue(int byte);
  void _setCursor(int pos) {
    _cursor = pos;
    _ch = pos < _inputLen ? static_cast<unsigned char>(_input[pos]) : -1;
  }
  void _advance(int n) { _setCursor(_cursor + n); }
  // Memoised rules that run no action, themselves or below them, and whose value does not depend on where
  // they are entered from: within one parse structural values are either collected everywhere these rules
  // run or nowhere (the rules that switch collecting off below a collecting start rule are the quoted
  // strings and trimmed text, and they reach none of these but LWS, whose value never changes). Answering
  // such a rule from its memo or running it again then gives the same value and cursor, so without failure
  // records the memo is skipped for them.
  static constexpr bool isPure(Rule id) {
    switch (id) {
      case R_DIGIT: case R_ALPHA: case R_WSP: case R_SP: case R_HTAB: case R_alphanum: case R_reserved:
      case R_unreserved: case R_escaped: case R_LWS: case R_token: case R_token_nodot: case R_word:
      case R_quoted_string: case R_quoted_string_clean: case R_quoted_pair: case R_SLASH: case R_EQUAL:
      case R_RAQUOT: case R_LAQUOT: case R_COMMA: case R_SEMI: case R_LDQUOT: case R_RDQUOT:
      case R_delta_seconds: case R_h16: case R_dec_octet: case R_option_tag: case R_other_transport:
      case R_ttl: case R_paramchar: case R_hnv_unreserved: case R_uric: case R_pchar: case R_abs_path:
      case R_SIP_Version: case R_content_coding:
        return true;
      default:
        return false;
    }
  }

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
  inline Value run(const StartRule& rule);
  // Structural values (the lists of sequences and repetitions, one-character texts) are built only while
  // `_collect` is set: from a start rule whose value is such a list. Rules whose value is a text, a record
  // or a built object switch it off for everything below them, which spares the allocations of values that
  // nothing reads.
  Value _list(std::initializer_list<Value> items) { return _collect ? Value(ValueList(items)) : Value(); }
  struct NoCollect {
    GrammarParser& p;
    bool saved;
    // On the plain path structural values are built everywhere.
    explicit NoCollect(GrammarParser& parser) : p(parser), saved(parser._collect) { p._collect = p._plain; }
    ~NoCollect() { p._collect = saved; }
  };
  Value _hostResult();
  // IPv6address without failure records when no dot follows (see rules_host.cpp).
  bool _dotAhead(int pos) const;
  // The end of the IPv6address at `pos` read directly (see above), or -1.
  int _ipv6End(int pos) const;
  // ---- SIP URIs: building, and direct reads in the first run (see rules_uri.cpp and rules_host.cpp).
  using UriParams = OrderedMap<std::optional<std::string>>;
  // The parts of a SIP URI before its parameters, as views: into the input, the record, or `decoded` (a user
  // whose escapes were decoded). The URI's own texts are made from them once, where it is built.
  struct UriHead {
    std::string_view scheme, host;
    std::optional<std::string_view> user;
    std::optional<int> port;
    std::string decoded;
  };
  // Builds the URI of the SIP URI rules; -1 when it cannot be built. Its parts come from `head` and
  // `params` where given (read directly), otherwise from the record's fields.
  Value _buildUri(bool withParams, UriHead* head = nullptr, UriParams* params = nullptr);
  // The end of the hostname or dec_octet at `pos`, or -1 (`_ipv4End` below reads the dotted quad).
  int _hostnameEnd(int pos) const;
  int _decOctetEnd(int pos) const;
  // The places of scheme ":" [userinfo] hostport in the input, as `_readSipUriHead` finds them.
  struct UriHeadSpan {
    std::string_view scheme;
    int userinfo, user, userEnd, password, passwordEnd, host, hostEnd, end;
    bool hasUser, ipv4, ipv6;
    std::optional<int> port;
  };
  bool _readSipUriHead(int start, UriHeadSpan& span) const;
  void _uriHeadOf(const UriHeadSpan& span, UriHead& head) const;
  // scheme ":" [userinfo] hostport of the common SIP URI into `head`; false, with nothing written, for the rules.
  bool _directSipUriHead(UriHead& head);
  bool _sipUriHeadByRules(Value& scheme, Value& colon, Value& user, Value& hostport);
  // One URI parameter as read directly, by its places in the input. No member initialisers: a list read
  // keeps an array of these that only `_readUriParam` fills.
  struct UriParamSpan {
    int name, nameEnd;      // stored in lower case
    int literalName;        // transport, user or lr as the name's stored form (see rules_uri.cpp), else -1
    int value, valueEnd;    // no value where `value` is -1
    bool lowerValue;        // the value is stored in lower case
    int end;
  };
  static constexpr int kMaxDirectUriParams = 8;
  // A Via value of the common shape as places in the input: what readVia writes into its record.
  struct ViaParts {
    int host, hostEnd, port, branch, branchEnd, generics;
    bool ipv4;
    struct Span {
      int name, nameEnd, value, valueEnd;
    } generic[kMaxDirectUriParams];  // filled as far as `generics`
  };
  bool _readViaParts(std::string_view text, ViaParts& via);
  bool _readCSeqParts(std::string_view text, int& method, int& methodEnd, std::int64_t& number);
  // The URI parameter at `pos` (after its ";"); false where its rules must read it.
  bool _readUriParam(int pos, UriParamSpan& param) const;
  void _recordUriParam(const UriParamSpan& param);
  int _readUriParams(int& pos, UriParamSpan* read, int& count) const;
  void _takeUriParams(const UriParamSpan* read, int count, UriParams& params) const;
  // The URI parameters into the URI's own map; false where the rules must go on (see rules_uri.cpp).
  bool _directUriParameters(UriParams& params);
  // Whole values (rules_whole_values.cpp): the text to read; a SIP URI of the plain shape at `pos`, with its
  // end, and a name-addr, its end or -1; both read without the record.
  void _beginWholeRead(std::string_view text);
  std::shared_ptr<URI> _readPlainSipUri(int pos, int& end) const;
  // Its reading part: the end of that URI, its places in `span` and `read`, or -1.
  int _plainSipUriEnd(int pos, UriHeadSpan& span, UriParamSpan* read, int& count) const;
  // Null `display` and `uri`: the name-addr is only read.
  int _readNameAddr(int pos, std::optional<std::string>* display, std::shared_ptr<URI>* uri) const;
  // A From or To value of the common shape: its parts (each unless null) and its tag; false to decline.
  bool _readFromToParts(std::string_view text, std::optional<std::string>* display, std::shared_ptr<URI>* uri,
                        UriParams* params, std::optional<std::string_view>& tag);
  // Builds a name-addr header from the record's uri, display name and params, with the record's tag as its
  // "tag" parameter when `withTag` (From, To); null when it cannot be built.
  std::shared_ptr<NameAddrHeader> _buildNameAddr(bool withTag = false);
  Value _methodLiteral(Rule id, int token, const char* literal);
  // A challenge read directly in the first run, with the writes of the rules; false, having written
  // nothing, when it is not of the common shape (see rules_auth.cpp).
  bool _directChallenge();
  struct ChallengeSpans;
  int _readChallenge(int pos, ChallengeSpans& read, bool memoChecks) const;
  void _writeChallenge(const ChallengeSpans& read, ParsedData& d, bool marks);
  // The end of "SIP/" 1*DIGIT "." 1*DIGIT (any letter case) from `pos`, or -1.
  int _sipVersionEnd(int pos) const;
  // The end of a reason phrase of ASCII text and escapes from `pos`, or -1 where the rules must read it.
  int _reasonPhraseEnd(int pos) const;
  // CSeq read directly in the first run (see rules_simple.cpp).
  bool _directCSeq();
  // The end of the method at `pos` when the Method rule would take its whole token there and its memo is
  // free, or -1; `_takeMethod` then leaves what the rule leaves (see rules_simple.cpp).
  int _directMethodEnd(int pos) const;
  // The same without the memo: only where the token is one the Method rule takes whole.
  int _methodEnd(int pos) const;
  void _takeMethod(int pos, int end);
  // The end of a media type read directly in the first run, or -1 (see rules_content.cpp).
  int _directMediaTypeEnd();
  // Its reading part: the end, with where the subtype starts and whether the type is a token, or -1.
  int _mediaTypeEnd(int type, int& subtype, bool& typeToken) const;

  // A parameter with a literal name (any case): name EQUAL value.
  template <class F>
  Value namedParam(const char* name, F&& value, bool ignoreCase = true);
  // item *( separator item ); the value is [first, [[sep, item], ...]].
  template <class Sep, class Item>
  Value listOf(Sep&& separator, Item&& item);
  // *( SEMI item )
  template <class Item>
  Value semiParams(Item&& item);
  // An address entry of Contact or Record-Route from the record's uri and display name, and the record's
  // params or else `params` (parameters read straight into the header's form).
  void _addHeaderEntry(std::string_view raw, UriParams params = {});
  // A run of at least one digit as a number; fails when it is beyond the signed 64-bit range.
  Value _digits64();

  // ---- Direct reads of address and Via parameters, display names and sent-protocols in the first run
  // (see rules_direct_params.cpp).
  // A ";name[=value]" parameter in its plain shape: no white space, the value a token or a plain quoted
  // string (its quotes included); `value` is -1 without "=".
  struct PlainParam {
    int name = 0, nameEnd = 0, value = -1, valueEnd = -1;
  };
  enum class ParamList { FromTo, Via };
  // What a Via parameter of the plain shape is to a direct read, by its name and value: one for the rules
  // (ttl, maddr), one the direct reads take (received=, rport=, a token branch), or a generic one.
  enum class ViaParam { Rules, Received, Rport, Branch, Generic };
  static ViaParam viaParamOf(std::string_view name, bool hasValue, bool token);
  bool _plainParam(int pos, PlainParam& p) const;
  // Reads the parameters of `kind` from the cursor while they have their plain shape; stops before the
  // first one that does not, for the rules to read. True when no parameter is left for them (no ";" and no
  // white space follows), so that they need not be run.
  bool _directParams(ParamList kind);
  bool _directParam(ParamList kind, const PlainParam& p);
  bool _directGenericParam(const PlainParam& p);
  // A Contact or Record-Route value's whole parameter list of the plain shape into `params`, texts as the
  // header keeps them; false, with nothing written, for any other list (the rules then read all of it).
  enum class EntryList { Contact, RecordRoute };
  // Such a list from `pos`, by `_directEntryParams`'s rules: its end, or -1 with `params` emptied. With
  // `memoChecks`, a generic parameter whose memo is not free is left to the rules as well. Null `params`:
  // the list is only read.
  int _readEntryParams(EntryList kind, int pos, UriParams* params, int& lastGeneric, bool memoChecks) const;
  bool _directEntryParams(EntryList kind, UriParams& params);
  // The end of the display name at `pos` with its trailing blanks, its text in `name` (unless null); -2
  // where none starts, -1 where the rules must read it.
  int _readDisplayName(int pos, std::string* name) const;
  bool _directDisplayName(Value& out);
  bool _directSentProtocol();
  // Its reading part: the end of the sent-protocol and its blanks, or -1.
  int _sentProtocolEnd(int start) const;
  // Via's host name or IPv4 address: true when read (`success` tells whether the rules would match).
  bool _directViaHost();
  bool _directViaPort();
  // The optional ":" port after a Via host, by the rules.
  Value _sentByPort();
  // COMMA between list values: read here in the first run, where the rule is pure and skips its memo.
  Value _listComma();
  // The end of a qvalue that starts with "0" at `pos`, with its value in `q`.
  int _qvalueEnd(int pos, double& q) const;
  // The end of the dotted quad IPv4address reads at `pos` in the first run, or -1.
  int _ipv4End(int pos) const;
  // The generic parameter's action: the lower-case name and value into the record's parameters.
  void _storeGenericParam(std::string key, Value value);
  // For a direct read that stands in for memoised rule `id` entered at `pos`: whether the rule's memo
  // would neither answer nor be switched on there, and then the mark the rule would leave.
  bool _memoFree(Rule id, int pos) const { return _memoOnEpoch[id] != _epoch && _memoMarks[id] < _epoch + pos; }
  void _markEntry(Rule id, int pos) { _memoMarks[id] = _epoch + pos; }

  // ---- State.
  // Per rule the furthest entry position and whether its memo is on, both stamped with the parse's epoch:
  // a mark below `_epoch` is one of an earlier parse and counts as none, so a reset touches neither array.
  std::int32_t _memoMarks[kRuleCount] = {};
  std::int32_t _memoOnEpoch[kRuleCount] = {};
  std::int32_t _epoch = 1;
  std::int32_t _nextEpoch = 1;
  // Created on first need; its storage is reused by later parsers of the same thread.
  std::unique_ptr<MemoTable> _memo;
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
  bool _collect = true;
  // Off during the first run of a parse: no failure is recorded, and pure rules skip the memo. A parse that
  // fails runs again with it on, so that the report is the one a single recording run would give.
  bool _report = true;
  // Set while the record is fresh, so that a failed first run can be run again on a fresh one.
  bool _freshRecord = true;
  // This parse takes the plain rule path (`fastPaths()` was off when it started).
  bool _plain = false;
  static inline std::atomic<bool> fastPathsOn_{true};
  // Set while a rule reads a generic parameter's value, the one place that uses the host map of a host.
  bool _wantHost = false;
  int _byte(int pos) const { return pos < _inputLen ? static_cast<unsigned char>(_input[pos]) : -1; }
  // The end of a run of `set` bytes and percent escapes from `pos`.
  int _scanEscaped(int pos, const CharSet& set) const;
  void _scanQuotedContent();
  std::string_view _startRule;  // the start-rule table's own spelling
  bool _sipUriStart = false;    // the start rule is SIP_URI, whose value is then the built URI
  std::shared_ptr<ParsedData> _parsedData;
};

// Display names of the named terminals (token rules), by token number.
extern const char* const kTokenDisplayNames[29];

template <class Body>
inline Value GrammarParser::rule(Rule id, bool memo, int token, Expect expect, Body&& body) {
  const int start = _cursor;
  // Without failure records a pure rule's memo can change nothing but the time it takes.
  memo = memo && (_report || !isPure(id));
  if (memo) {
    if (_memoMarks[id] < _epoch + start) {
      _memoMarks[id] = _epoch + start;
    } else {
      Value hit;
      if (_getFromCache(id, hit)) return hit;
    }
  }
  if (token >= 0 && _report) {
    _tokenNumber = token;
    _tokenStartPos = start;
  }
  Value value = body();
  if (_report) {
    if (!success && _testing < _cursor) _failure(expect);
    if (token >= 0) {
      _tokenNumber = -1;
      _tokenStartPos = -1;
    }
  }
  if (memo && _memoOnEpoch[id] == _epoch) _addToCache(value, start, id);
  return value;
}

template <class F>
Value GrammarParser::namedParam(const char* name, F&& value, bool ignoreCase) {
  Seq s(*this);
  _matchLiteral(name, ignoreCase);
  if (!success) return s.fail();
  _parse_EQUAL();
  if (!success) return s.fail();
  Value v = value();
  if (!success) return s.fail();
  return v;
}

template <class Sep, class Item>
Value GrammarParser::listOf(Sep&& separator, Item&& item) {
  Seq s(*this);
  Value first = item();
  if (!success) return s.fail();
  Value rest = star([&]() -> Value {
    Seq p(*this);
    Value sep = separator();
    if (!success) return p.fail();
    Value v = item();
    if (!success) return p.fail();
    return _list({sep, v});
  });
  return _list({first, rest});
}

template <class Item>
Value GrammarParser::semiParams(Item&& item) {
  // In the first run, with neither ";" nor white space ahead, SEMI fails at once and records nothing.
  if (!_report && _ch != ';' && !cs::lwsStart.has(_ch)) {
    success = true;
    return _collect ? Value(ValueList()) : Value();
  }
  return star([&]() -> Value {
    Seq p(*this);
    Value semi = _parse_SEMI();
    if (!success) return p.fail();
    Value v = item();
    if (!success) return p.fail();
    return _list({semi, v});
  });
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
  for (int count = 0; max < 0 || count < max; ++count) {
    _testing = _cursor;
    const int before = _cursor;
    Value v = item();
    if (!success) break;
    if (_collect) list.push_back(std::move(v));
    if (_cursor == before) break;  // an item that matched nothing would match nothing forever
  }
  success = true;
  _testing = testing;
  return _collect ? Value(std::move(list)) : Value();
}

template <class F>
Value GrammarParser::plus(F&& item, int max) {
  Value first = item();
  if (!success) return {};
  const int testing = _testing;
  ValueList list;
  if (_collect) list.push_back(std::move(first));
  for (int count = 1; max < 0 || count < max; ++count) {
    _testing = _cursor;
    const int before = _cursor;
    Value v = item();
    if (!success) break;
    if (_collect) list.push_back(std::move(v));
    if (_cursor == before) break;
  }
  success = true;
  _testing = testing;
  return _collect ? Value(std::move(list)) : Value();
}

}  // namespace varrow

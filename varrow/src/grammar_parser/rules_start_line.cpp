// The start line of a message and generic URIs of any scheme.

#include "varrow/grammar_parser/expect.h"
#include "varrow/grammar_parser/grammar_parser.h"

namespace varrow {
namespace {

// Reads the first line of a SIP message, a status line or a request line, into the shared record
// `_parsedData`, and reads generic URIs for request targets that are not SIP URIs. Control runs
// from `parse_Request_Response` down through one method per grammar element, and a caller tests
// `success` after a part that can fail before it goes on. With `_report` off, the fixed parts are
// found by position in the input; with it on, the same text goes through the single rules so that
// failures are recorded. The two routes have to accept the same text and write the same fields.
constexpr const char* kExpStartLine[] = {"Method", "SIP_Version"};
constexpr const char* kExpRequestUri[] = {"Request_URI"};
constexpr const char* kExpVersion[] = {"SIP"};
constexpr const char* kExpCode[] = {"DIGIT"};
constexpr const char* kExpAbsoluteURI[] = {"absoluteURI"};
constexpr const char* kExpUric[] = {"uric"};
constexpr const char* kExpScheme[] = {"scheme"};

// The slash is missing on purpose: after the scheme's colon it selects the hierarchical form, so
// an opaque part must not begin with it.
constexpr CharSet kUricNoSlashExtra{{';', ';'}, {'?', '?'}, {':', ':'}, {'@', '@'}, {'&', '&'},
                                    {'=', '='}, {'+', '+'}, {'$', '$'}, {',', ','}};
// No ';', '/' or '?': in a path these start a parameter, the next segment and the query, so a
// segment's characters have to stop there.
constexpr CharSet kPcharExtra{{':', ':'}, {'@', '@'}, {'&', '&'}, {'=', '='}, {'+', '+'}, {'$', '$'}, {',', ','}};
constexpr CharSet kRegNameExtra{{'$', '$'}, {',', ','}, {';', ';'}, {':', ':'},
                                {'@', '@'}, {'&', '&'}, {'=', '='}, {'+', '+'}};
// The last pair is a range, but '-' and '.' are neighbours in ASCII (0x2D, 0x2E), so it adds just
// these two.
constexpr CharSet kSchemeRest{{'a', 'z'}, {'A', 'Z'}, {'0', '9'}, {'+', '+'}, {'-', '.'}};
// '%' is not in this set because it has to begin a full escape; blanks are added with `cs::wsp`
// where the set is used.
constexpr CharSet kReasonAscii = cs::reserved | cs::unreserved;

}  // namespace

// Tries the status line first and falls back to the request line from the same position. A method
// such as SUBSCRIBE passes the first-letter test of the version but fails at its second letter,
// and is then read as a request.
Value GrammarParser::parse_Request_Response() {
  return rule(R_Request_Response, false, kNoToken, kExpStartLine, [&]() -> Value {
    NoCollect nc(*this);
    if (!cs::token.has(_ch)) return _fail();
    Value v = _parse_Status_Line();
    if (success) return v;
    return _parse_Request_Line();
  });
}

// Reads method, blank, URI, blank and version. The result is the record itself, so the values of
// the parts are not gathered.
Value GrammarParser::_parse_Request_Line() {
  return rule(R_Request_Line, false, kNoToken, kExpStartLine, [&]() -> Value {
    NoCollect nc(*this);
    if (!cs::token.has(_ch)) return _fail();
    Seq s(*this);
    // In the first run the method and the pure rules around the URI (SP, SIP-Version) are read directly.
    const int methodEnd = _report ? -1 : _directMethodEnd(_cursor);
    if (methodEnd >= 0 && _byte(methodEnd) == ' ') {
      _takeMethod(_cursor, methodEnd);
      _setCursor(methodEnd + 1);
      _parse_Request_URI();
      if (!success) return s.fail();
      // `_sipVersionEnd` just looks ahead, so the cursor stays at the end of the URI until both
      // the blank and the version are known to match.
      const int version = _ch == ' ' ? _sipVersionEnd(_cursor + 1) : -1;
      if (version < 0) return s.fail();
      _setCursor(version);
      success = true;
      return Value(_parsedData);
    }
    _parse_Method();
    if (!success) return s.fail();
    _parse_SP();
    if (!success) return s.fail();
    _parse_Request_URI();
    if (!success) return s.fail();
    _parse_SP();
    if (!success) return s.fail();
    _parse_SIP_Version();
    if (!success) return s.fail();
    return Value(_parsedData);
  });
}

// The order matters: "sip:" also fits the generic scheme syntax, so trying `_parse_absoluteURI`
// first would take SIP URIs without building a URI object. Once the SIP rule succeeds its match
// stands, even if text is left over that the generic rule could have read.
Value GrammarParser::_parse_Request_URI() {
  return rule(R_Request_URI, false, kNoToken, kExpRequestUri, [&]() -> Value {
    if (!cs::alpha.has(_ch)) return _fail();
    Value v = _parse_SIP_URI();
    if (success) return v;
    _parse_absoluteURI();
    if (!success) return {};
    return Value(_parsedData);
  });
}

// Of the generic URI only the scheme goes into the record; the part after the colon is checked for
// syntax and its value is dropped.
Value GrammarParser::_parse_absoluteURI() {
  return rule(R_absoluteURI, true, kNoToken, kExpAbsoluteURI, [&]() -> Value {
    NoCollect nc(*this);
    if (!cs::alpha.has(_ch)) return _fail();
    Seq s(*this);
    _parse_scheme();
    if (!success) return s.fail();
    _lit(':', ":");
    if (!success) return s.fail();
    // One byte decides the branch, with no need to try both, since an opaque part cannot begin
    // with '/'.
    if (_ch == '/')
      _parse_hier_part();
    else
      _parse_opaque_part();
    if (!success) return s.fail();
    return Value(_parsedData);
  });
}

// `_parse_net_path` has to come first: "//host/x" would also match as an absolute path whose first
// segment is empty. The '?' may be followed by nothing, as a query can be empty.
Value GrammarParser::_parse_hier_part() {
  return rule(R_hier_part, false, kNoToken, expect::kSlash, [&]() -> Value {
    Seq s(*this);
    Value path = _parse_net_path();
    if (!success) path = _parse_abs_path();
    if (!success) return s.fail();
    Value query = opt([&]() -> Value {
      Seq q(*this);
      _matchChar('?', "?");
      if (!success) return q.fail();
      return _parse_query();
    });
    return _list({path, query});
  });
}

// The authority needs no test of `success` because it may be empty: "///a" is an empty authority
// followed by the path "/a".
Value GrammarParser::_parse_net_path() {
  return rule(R_net_path, false, kNoToken, expect::kSlash, [&]() -> Value {
    Seq s(*this);
    _matchLiteral("//", false);
    if (!success) return s.fail();
    Value authority = _parse_authority();
    Value path = opt([&] { return _parse_abs_path(); });
    return _list({"//", authority, path});
  });
}

// A lone "/" is a full match, since the segments after it may be empty.
Value GrammarParser::_parse_abs_path() {
  return rule(R_abs_path, true, kNoToken, expect::kSlash, [&]() -> Value {
    Seq s(*this);
    _matchChar('/', "/");
    if (!success) return s.fail();
    Value segments = _parse_path_segments();
    return _list({"/", segments});
  });
}

// Just the first character is barred from being a slash. In "mailto:a/b" the 'a' is read by
// `_parse_uric_no_slash` and "/b" by the repeated `_parse_uric`.
Value GrammarParser::_parse_opaque_part() {
  return rule(R_opaque_part, false, kNoToken, kExpUric, [&]() -> Value {
    Seq s(*this);
    Value first = _parse_uric_no_slash();
    if (!success) return s.fail();
    Value rest = star([&] { return _parse_uric(); });
    return _list({first, rest});
  });
}

Value GrammarParser::_parse_uric() {
  return rule(R_uric, true, kNoToken, kExpUric, [&]() -> Value {
    if (cs::reserved.has(_ch)) return _parse_reserved();
    if (cs::unreserved.has(_ch)) return _parse_unreserved();
    if (_ch == '%') return _parse_escaped();
    return _fail();
  });
}

Value GrammarParser::_parse_uric_no_slash() {
  return rule(R_uric_no_slash, false, kNoToken, kExpUric, [&]() -> Value {
    if (cs::unreserved.has(_ch)) return _parse_unreserved();
    if (_ch == '%') return _parse_escaped();
    return _matchSet(kUricNoSlashExtra);
  });
}

// In "a;x=1/b" the first segment is "a" with the parameter "x=1", and the loop then takes "/" and
// the segment "b".
Value GrammarParser::_parse_path_segments() {
  return rule(R_path_segments, false, kNoToken, Expect{}, [&]() -> Value {
    Value first = _parse_segment();
    Value rest = star([&]() -> Value {
      Seq s(*this);
      _matchChar('/', "/");
      if (!success) return s.fail();
      return _parse_segment();
    });
    success = true;
    return _list({first, rest});
  });
}

Value GrammarParser::_parse_segment() {
  return rule(R_segment, false, kNoToken, Expect{}, [&]() -> Value {
    Value chars = star([&] { return _parse_pchar(); });
    // A parameter may be empty, so it is the ';' that moves the cursor in each round; without it
    // the repetition could match nothing again and again.
    Value params = star([&]() -> Value {
      Seq s(*this);
      _matchChar(';', ";");
      if (!success) return s.fail();
      return _parse_param();
    });
    success = true;
    return _list({chars, params});
  });
}

Value GrammarParser::_parse_param() {
  return rule(R_param, false, kNoToken, Expect{}, [&] { return star([&] { return _parse_pchar(); }); });
}

Value GrammarParser::_parse_pchar() {
  return rule(R_pchar, true, kNoToken, kExpUric, [&]() -> Value {
    if (cs::unreserved.has(_ch)) return _parse_unreserved();
    if (_ch == '%') return _parse_escaped();
    return _matchSet(kPcharExtra);
  });
}

// Takes a letter and then the longest run of scheme characters. The text is stored as written, not
// in lower case, and before the caller has checked the ':' after it.
Value GrammarParser::_parse_scheme() {
  return rule(R_scheme, false, kNoToken, kExpScheme, [&]() -> Value {
    if (!cs::alpha.has(_ch)) return _fail();
    const int start = _cursor;
    _advance(1);
    while (kSchemeRest.has(_ch)) _advance(1);
    std::string text(_input.substr(start, _cursor - start));
    _parsedData->scheme = text;
    success = true;
    return Value(std::move(text));
  });
}

Value GrammarParser::_parse_authority() {
  return rule(R_authority, false, kNoToken, Expect{}, [&]() -> Value {
    Value v = _parse_srvr();
    if (success) return v;
    return _parse_reg_name();
  });
}

// The whole server part is optional, so this rule also matches empty text.
Value GrammarParser::_parse_srvr() {
  return rule(R_srvr, false, kNoToken, Expect{}, [&]() -> Value {
    return opt([&]() -> Value {
      Seq s(*this);
      Value user = opt([&]() -> Value {
        Seq u(*this);
        Value info = _parse_userinfo();
        if (!success) return u.fail();
        _matchChar('@', "@");
        if (!success) return u.fail();
        return info;
      });
      Value hostport = _parse_hostport();
      if (!success) return s.fail();
      return _list({user, hostport});
    });
  });
}

Value GrammarParser::_parse_reg_name() {
  return rule(R_reg_name, false, kNoToken, kExpUric, [&]() -> Value {
    return plus([&]() -> Value {
      if (cs::unreserved.has(_ch)) return _parse_unreserved();
      if (_ch == '%') return _parse_escaped();
      return _matchSet(kRegNameExtra);
    });
  });
}

Value GrammarParser::_parse_query() {
  return rule(R_query, false, kNoToken, Expect{}, [&] { return star([&] { return _parse_uric(); }); });
}

// Returns the position after the version at `pos`, or -1, and leaves cursor, record and `success`
// alone. Or-ing with 0x20 folds upper case onto lower case, so "sip/2.0" matches too.
int GrammarParser::_sipVersionEnd(int pos) const {
  if ((_byte(pos) | 0x20) != 's' || (_byte(pos + 1) | 0x20) != 'i' || (_byte(pos + 2) | 0x20) != 'p' ||
      _byte(pos + 3) != '/' || !cs::digit.has(_byte(pos + 4)))
    return -1;
  // The digit at `pos + 4` is already checked, so the run continues from the next byte. For
  // "SIP/2.0" at 0 this gives 5, the dot; the digit at 6 is then checked and the result is 7.
  pos = cs::digit.span(_input, pos + 5);
  if (_byte(pos) != '.' || !cs::digit.has(_byte(pos + 1))) return -1;
  return cs::digit.span(_input, pos + 2);
}

Value GrammarParser::_parse_SIP_Version() {
  return rule(R_SIP_Version, true, kNoToken, kExpVersion, [&]() -> Value {
    if (_ch != 'S' && _ch != 's') return _fail();
    // Without failure records or structural values the version is one byte run.
    if (!_report && !_collect) {
      const int end = _sipVersionEnd(_cursor);
      // Nothing has moved the cursor yet, so this failure needs no `Seq` to go back.
      if (end < 0) return _fail();
      _setCursor(end);
      success = true;
      return Value();
    }
    Seq s(*this);
    _matchLiteral("SIP", true);
    if (!success) return s.fail();
    _lit('/', "/");
    if (!success) return s.fail();
    Value major = plus([&] { return _parse_DIGIT(); });
    if (!success) return s.fail();
    _lit('.', ".");
    if (!success) return s.fail();
    Value minor = plus([&] { return _parse_DIGIT(); });
    if (!success) return s.fail();
    return _list({"SIP", "/", major, ".", minor});
  });
}

// The direct route is taken only if the whole stretch up to the blank after the code fits;
// otherwise nothing has been written and the rules start from the same place.
Value GrammarParser::_parse_Status_Line() {
  return rule(R_Status_Line, false, kNoToken, kExpVersion, [&]() -> Value {
    NoCollect nc(*this);
    // Version, code and the blanks around the code read directly in the first run; the rules below them
    // are pure, and the code is written only once all of them matched, as the rules would.
    if (!_report) {
      const int p = _sipVersionEnd(_cursor);
      if (p >= 0 && _byte(p) == ' ' && cs::digit.has(_byte(p + 1)) && cs::digit.has(_byte(p + 2)) &&
          cs::digit.has(_byte(p + 3)) && _byte(p + 4) == ' ') {
        // In "SIP/2.0 200 OK" `p` is 7, the digits are at 8 to 10 and the second blank at 11, so
        // the code is 2 * 100 + 0 * 10 + 0 and the phrase starts at `p + 5`, 12.
        _parsedData->status_code = (_byte(p + 1) - '0') * 100 + (_byte(p + 2) - '0') * 10 + (_byte(p + 3) - '0');
        _setCursor(p + 5);
        // No test of `success` follows because the phrase may be empty. The blank before it is
        // still required.
        _parse_Reason_Phrase();
        return Value(_parsedData);
      }
    }
    Seq s(*this);
    _parse_SIP_Version();
    if (!success) return s.fail();
    _parse_SP();
    if (!success) return s.fail();
    _parse_Status_Code();
    if (!success) return s.fail();
    _parse_SP();
    if (!success) return s.fail();
    _parse_Reason_Phrase();
    return Value(_parsedData);
  });
}

// The number comes from the matched text, not from the digit values, which are not gathered while
// collection is off.
Value GrammarParser::_parse_Status_Code() {
  return rule(R_Status_Code, false, kNoToken, kExpCode, [&]() -> Value {
    Seq s(*this);
    _parse_extension_code();
    if (!success) return s.fail();
    const std::int64_t code = parseInt(_text());
    _parsedData->status_code = code;
    return Value(code);
  });
}

// Takes exactly three digits. A fourth is left for the caller, whose blank then fails to match, so
// "2000" is no valid code.
Value GrammarParser::_parse_extension_code() {
  return rule(R_extension_code, false, kNoToken, kExpCode, [&]() -> Value {
    Seq s(*this);
    ValueList digits;
    for (int i = 0; i < 3; ++i) {
      Value d = _parse_DIGIT();
      if (_collect) digits.push_back(std::move(d));
      if (!success) return s.fail();
    }
    return _collect ? Value(std::move(digits)) : Value();
  });
}

int GrammarParser::_reasonPhraseEnd(int pos) const {
  // ASCII text and escapes in one scan; the rules read the rest (their UTF-8 rules are memoised).
  const int end = _scanEscaped(pos, kReasonAscii | cs::wsp);
  // A non-ASCII byte gives up the whole scan: "Not Found" returns its end, while a phrase with an
  // accented letter returns -1 and is read again from its start by the rules. An ASCII byte
  // outside the set simply ends the phrase.
  return _byte(end) < 0x80 ? end : -1;
}

// Matches empty text as well. The phrase is stored as written, with its escapes still encoded.
Value GrammarParser::_parse_Reason_Phrase() {
  return rule(R_Reason_Phrase, false, kNoToken, Expect{}, [&]() -> Value {
    NoCollect nc(*this);
    if (!_report) {
      const int end = _reasonPhraseEnd(_cursor);
      if (end >= 0) {
        const std::string_view text = _input.substr(_cursor, end - _cursor);
        _parsedData->reason_phrase.emplace(text);
        _setCursor(end);
        success = true;
        return Value(text);
      }
    }
    Seq s(*this);
    star([&]() -> Value {
      if (_ch == '%') return _parse_escaped();
      if (kReasonAscii.has(_ch) || _ch == ' ' || _ch == '\t') return _matchSet(kReasonAscii | cs::wsp);
      if (cs::utf8Lead.has(_ch)) return _parse_UTF8_NONASCII();
      // A continuation byte is accepted here on its own, without a lead byte before it.
      if (cs::utf8Cont.has(_ch)) return _parse_UTF8_CONT();
      return _fail();
    });
    std::string text(_text());
    _parsedData->reason_phrase = text;
    success = true;
    return Value(std::move(text));
  });
}

}  // namespace varrow

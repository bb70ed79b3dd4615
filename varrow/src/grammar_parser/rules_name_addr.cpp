// Methods, name-addr and display names.

#include "varrow/grammar_parser/expect.h"
#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/uri/name_addr_header.h"

namespace varrow {
namespace {
// Reads SIP method names and addresses made of an optional display name and a bracketed URI, and
// turns gathered address fields into a NameAddrHeader. The parse methods leave method_text and
// display_name in _parsedData; _buildNameAddr reads that object, so it has to run after the
// address and its parameters were parsed. Where failures are not recorded, shortcuts replace whole
// rules and use _memoFree and _markEntry to leave the same marks behind.
constexpr const char* kExpMethod[] = {"Method"};
constexpr const char* kExpDisplayName[] = {"display_name"};
}  // namespace

// Compares with case, so "invite" does not match here and reaches _parse_Method's token fallback.
// Testing the first letter avoids a string comparison that cannot succeed.
Value GrammarParser::_methodLiteral(Rule id, int token, const char* literal) {
  return rule(id, false, token, Expect{}, [&]() -> Value {
    if (_ch != literal[0]) return _fail();
    return _matchString(literal, false);
  });
}

Value GrammarParser::_parse_INVITEm() { return _methodLiteral(R_INVITEm, T_INVITEm, "INVITE"); }
Value GrammarParser::_parse_ACKm() { return _methodLiteral(R_ACKm, T_ACKm, "ACK"); }
Value GrammarParser::_parse_OPTIONSm() { return _methodLiteral(R_OPTIONSm, T_OPTIONSm, "OPTIONS"); }
Value GrammarParser::_parse_BYEm() { return _methodLiteral(R_BYEm, T_BYEm, "BYE"); }
Value GrammarParser::_parse_CANCELm() { return _methodLiteral(R_CANCELm, T_CANCELm, "CANCEL"); }
Value GrammarParser::_parse_REGISTERm() { return _methodLiteral(R_REGISTERm, T_REGISTERm, "REGISTER"); }
Value GrammarParser::_parse_SUBSCRIBEm() { return _methodLiteral(R_SUBSCRIBEm, T_SUBSCRIBEm, "SUBSCRIBE"); }
Value GrammarParser::_parse_NOTIFYm() { return _methodLiteral(R_NOTIFYm, T_NOTIFYm, "NOTIFY"); }
Value GrammarParser::_parse_REFERm() { return _methodLiteral(R_REFERm, T_REFERm, "REFER"); }

Value GrammarParser::_parse_Method() {
  return rule(R_Method, true, kNoToken, kExpMethod, [&]() -> Value {
    if (!cs::token.has(_ch)) return _fail();
    Value v;
    // For a first letter without a case below, no rule runs in the switch. A success left over
    // from earlier would then skip the token fallback and store an empty method.
    success = false;
    // A literal that matches ends the choice even if the token goes on: "ACKS" yields "ACK" and
    // leaves "S". wholeMethod in rules_simple.cpp mirrors these cases, so a new literal must be
    // added there too.
    switch (_ch) {
      case 'I':
        v = _parse_INVITEm();
        break;
      case 'A':
        v = _parse_ACKm();
        break;
      case 'O':
        v = _parse_OPTIONSm();
        break;
      case 'B':
        v = _parse_BYEm();
        break;
      case 'C':
        v = _parse_CANCELm();
        break;
      case 'R':
        v = _parse_REGISTERm();
        // Two literals share this letter, so REFER is tried once REGISTER has failed.
        if (!success) v = _parse_REFERm();
        break;
      case 'S':
        v = _parse_SUBSCRIBEm();
        break;
      case 'N':
        v = _parse_NOTIFYm();
        break;
      default:
        break;
    }
    // Takes methods without a literal of their own: "INFO" fails INVITE and is then read as a
    // token.
    if (!success) v = _parse_token();
    if (!success) return {};
    _parsedData->method_text = v.text();
    return v;
  });
}

Value GrammarParser::_parse_name_addr() {
  return rule(R_name_addr, true, kNoToken, expect::kNameAddr, [&]() -> Value {
    Seq s(*this);
    // In the first run below rules that collect nothing, the common "<" ... ">" frame is read directly: the
    // angle brackets are pure punctuation, and a display name cannot start with "<".
    const bool direct = !_report && !_collect;
    Value display, open, close;
    if (direct && _ch == '<' && _memoFree(R_display_name, _cursor))
      _markEntry(R_display_name, _cursor);  // the rule would fail here without writing anything
    else
      display = opt([&] { return _parse_display_name(); });
    if (direct && _ch == '<') {
      _advance(1);
    } else {
      open = _parse_LAQUOT();
      if (!success) return s.fail();
    }
    Value uri = _parse_SIP_URI();
    if (!success) return s.fail();
    if (direct && _ch == '>') {
      _advance(1);
      if (cs::lwsStart.has(_ch)) _parse_LWS();
      // The white space after ">" is optional, so a failed LWS must not fail the address.
      success = true;
    } else {
      close = _parse_RAQUOT();
      if (!success) return s.fail();
    }
    // In the direct path the brackets stay empty Values, which is harmless because nothing is
    // being collected.
    return _list({display, open, uri, close});
  });
}

Value GrammarParser::_parse_addr_spec() {
  // In the first run a URI that cannot start here fails the rule before any rule below it is entered: only
  // the rule's own mark is left, as entering it would.
  if (!_report && _ch != 's' && _ch != 'S' && _memoFree(R_addr_spec, _cursor)) {
    _markEntry(R_addr_spec, _cursor);
    return _fail();
  }
  return rule(R_addr_spec, true, kNoToken, expect::kUnnamed, [&] { return _parse_SIP_URI_noparams(); });
}

Value GrammarParser::_parse_display_name() {
  return rule(R_display_name, true, kNoToken, kExpDisplayName, [&]() -> Value {
    if (!_report && !_collect) {
      Value direct;
      if (_directDisplayName(direct)) return direct;
    }
    Seq s(*this);
    star([&] { return _parse_LWS(); });
    std::string name;
    if (cs::token.has(_ch)) {
      Value first = _parse_token();
      name = first.text();
      // Each round needs white space and another word, and name grows after both matched. The
      // blank before "<" is thus not added, and words are joined by one space however wide the gap
      // was.
      star([&]() -> Value {
        Seq more(*this);
        _parse_LWS();
        if (!success) return more.fail();
        Value word = _parse_token();
        if (!success) return more.fail();
        name += " " + word.text();
        return word;
      });
    } else {
      Value quoted = _parse_quoted_string_clean();
      if (!success) return s.fail();
      name = quoted.text();
    }
    // Takes the white space between the name and "<", which the word loop gave up when no further
    // word followed.
    star([&] { return _parse_LWS(); });
    // Must come before the return, which moves name away.
    _parsedData->display_name = name;
    return Value(std::move(name));
  });
}

// Returns null when building the header throws a standard exception, so callers must test the
// result. The tag is added only if withTag is set and a tag was parsed.
std::shared_ptr<NameAddrHeader> GrammarParser::_buildNameAddr(bool withTag) {
  ParsedData& d = *_parsedData;
  const bool tag = withTag && d.tag;
  try {
    // Unset and empty parameters are treated alike. When there are some, the tag is set after
    // construction, on top of those the header was given.
    if (d.params && !d.params->empty()) {
      auto header = std::make_shared<NameAddrHeader>(d.uri, d.display_name, &*d.params);
      if (tag) header->setParam("tag", d.tag);
      return header;
    }
    // The tag alone, the common case, goes straight into the header's parameters.
    UriParams params;
    if (tag) params.append("tag", *d.tag);
    return std::make_shared<NameAddrHeader>(d.uri, d.display_name, std::move(params));
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace varrow

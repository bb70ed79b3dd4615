// Content header fields: Content-Disposition, Content-Encoding, Content-Length, Content-Type.

#include "varrow/grammar_parser/expect.h"
#include "varrow/grammar_parser/grammar_parser.h"

namespace varrow {
namespace {
constexpr const char* kExpMediaType[] = {"m_type"};
constexpr const char* kExpSubtype[] = {"m_subtype"};
constexpr const char* kExpHandling[] = {"handling"};
constexpr const char* kExpXToken[] = {"x-"};

}  // namespace

// Only the type is checked for failure. Parameters are optional, so a value such as "render" alone
// still gives a list of the type and what semiParams returned.
Value GrammarParser::parse_Content_Disposition() {
  return rule(R_Content_Disposition, false, kNoToken, expect::kToken, [&]() -> Value {
    Seq s(*this);
    Value type = _parse_disp_type();
    if (!success) return s.fail();
    Value params = semiParams([&] { return _parse_disp_param(); });
    return _list({type, params});
  });
}

// The literals are tried before the token, so a known type comes back from _matchString and any
// other name from the token rule.
Value GrammarParser::_parse_disp_type() {
  return rule(R_disp_type, false, kNoToken, expect::kToken, [&]() -> Value {
    for (const char* literal : {"alert", "icon", "render", "session"}) {
      Value v = _matchString(literal, true);
      if (success) return v;
    }
    return _parse_token();
  });
}

// The handling rule goes first because the generic rule could take the same text. Only a handling
// parameter gives a value here; a generic one gives an empty Value, while success stays as
// _parse_generic_param left it.
Value GrammarParser::_parse_disp_param() {
  return rule(R_disp_param, false, kNoToken, expect::kToken, [&]() -> Value {
    Value v = _parse_handling_param();
    if (success) return v;
    _parse_generic_param();
    return Value();
  });
}

Value GrammarParser::_parse_handling_param() {
  return rule(R_handling_param, false, kNoToken, kExpHandling, [&]() -> Value {
    Value v = namedParam("handling", [&]() -> Value {
      Value h = _matchString("optional", true);
      if (!success) h = _matchString("required", true);
      if (!success) h = _parse_token();
      return h;
    });
    // Without this return a failed parameter would still produce a list, and _parse_disp_param
    // relies on the failure to move on to the generic rule.
    if (!success) return {};
    return _list({"handling", "=", v});
  });
}

Value GrammarParser::parse_Content_Encoding() {
  return rule(R_Content_Encoding, false, kNoToken, expect::kToken,
              [&] { return listOf([&] { return _parse_COMMA(); }, [&] { return _parse_content_coding(); }); });
}

Value GrammarParser::_parse_content_coding() {
  return rule(R_content_coding, true, kNoToken, expect::kToken, [&] { return _parse_token(); });
}

Value GrammarParser::parse_Content_Length() {
  return rule(R_Content_Length, false, kNoToken, expect::kDigit, [&] { return _digits64(); });
}

// Both ways through give the matched text itself, not a structure of its parts. The direct read is
// tried only when failures are not being reported, since it records none; when it declines the
// cursor has not moved, so the rules start from the same place.
Value GrammarParser::parse_Content_Type() {
  return rule(R_Content_Type, false, kNoToken, kExpMediaType, [&]() -> Value {
    NoCollect nc(*this);
    if (!_report) {
      const int end = _directMediaTypeEnd();
      if (end >= 0) {
        // The start is saved before the cursor moves, and success is set by hand because the
        // direct read never touches it.
        const int start = _cursor;
        _setCursor(end);
        success = true;
        return Value(_input.substr(start, end - start));
      }
    }
    Seq s(*this);
    _parse_media_type();
    if (!success) return s.fail();
    return Value(_text());
  });
}

namespace {
// How the type rule takes a type token: 1 when one of its literals is the whole token, 0 when none starts
// it (a token then), -1 when a literal starts it and would be taken alone.
int mediaTypeLiteral(std::string_view token) {
  // The literals differ in their first letter but for "audio" and "application", which differ in the second:
  // at most one of them can start the token.
  std::string_view literal;
  // The token must not be empty; _mediaTypeEnd checks that before calling. "multipart" meets
  // "message" here, differs at the second letter and gives 0, which agrees with the rules: the
  // discrete type takes it as an extension token before the composite type is tried.
  switch (token[0] | 0x20) {
    case 't': literal = "text"; break;
    case 'i': literal = "image"; break;
    case 'v': literal = "video"; break;
    case 'm': literal = "message"; break;
    case 'a': literal = token.size() > 1 && (token[1] | 0x20) == 'u' ? "audio" : "application"; break;
    default: return 0;
  }
  if (token.size() < literal.size()) return 0;
  for (std::size_t i = 0; i < literal.size(); ++i)
    if ((token[i] | 0x20) != literal[i]) return 0;
  // "TEXT" gives 1. "texture" gives -1, because the rules would match "text" and then look for the
  // slash at "ure".
  return token.size() == literal.size() ? 1 : -1;
}
}  // namespace

// type "/" subtype *( ";" name "=" value ) without blanks, values tokens or plain quoted strings. The rules
// below Content-Type write nothing, so the end of the text is all a direct read must find, besides the
// marks of extension_token where the rules would enter it. -1 where the rules must read the text.
int GrammarParser::_directMediaTypeEnd() {
  const int type = _cursor;
  int subtype = -1;
  bool typeToken = false;
  const int end = _mediaTypeEnd(type, subtype, typeToken);
  if (end < 0) return -1;
  // Both places are checked before either is marked, so a decline leaves the memo as it was. For
  // "text/plain" only the subtype at 5 matters; for "foo/bar" both 0 and 4 do.
  if ((typeToken && !_memoFree(R_extension_token, type)) || !_memoFree(R_extension_token, subtype)) return -1;
  if (typeToken) _markEntry(R_extension_token, type);
  _markEntry(R_extension_token, subtype);
  return end;
}

// Works on positions alone and changes no parser state. In "text/plain;charset=utf-8" the subtype
// starts at 5, the first parameter at 10, its value at 19, and the result is 24. On -1 subtype may
// already have been written, so callers must not use it then.
int GrammarParser::_mediaTypeEnd(int type, int& subtype, bool& typeToken) const {
  auto runEnd = [&](int p, const CharSet& set) { return set.span(_input, p); };
  const int typeEnd = runEnd(type, cs::token);
  if (typeEnd == type || _byte(typeEnd) != '/') return -1;
  const int literal = mediaTypeLiteral(_input.substr(type, typeEnd - type));
  if (literal < 0) return -1;
  subtype = typeEnd + 1;
  int p = runEnd(subtype, cs::token);
  if (p == subtype) return -1;
  // Each round leaves p just past one value, and any byte but ";" ends the loop. A ";" with no
  // name after it makes the read decline.
  while (_byte(p) == ';') {
    const int nameEnd = runEnd(p + 1, cs::token);
    if (nameEnd == p + 1 || _byte(nameEnd) != '=') return -1;
    const int value = nameEnd + 1;
    p = runEnd(value, cs::token);
    if (p == value) {
      if (_byte(value) != '"') return -1;
      // The span stops at the first byte that is not plain, so anything but a closing quote there
      // means text for the rules. An empty quoted value passes, with p ending after the second
      // quote.
      p = runEnd(value + 1, cs::plainQuoted);
      if (_byte(p) != '"') return -1;
      ++p;
    }
  }
  // White space here could still belong to the value, for example before another ";", so the rules
  // must decide where it ends.
  if (cs::lwsStart.has(_byte(p))) return -1;
  typeToken = literal == 0;
  return p;
}

Value GrammarParser::_parse_media_type() {
  return rule(R_media_type, false, kNoToken, kExpMediaType, [&]() -> Value {
    Seq s(*this);
    Value type = _parse_m_type();
    if (!success) return s.fail();
    _parse_SLASH();
    if (!success) return s.fail();
    Value subtype = _parse_m_subtype();
    if (!success) return s.fail();
    Value params = semiParams([&] { return _parse_m_parameter(); });
    return _list({type, "/", subtype, params});
  });
}

Value GrammarParser::_parse_m_type() {
  return rule(R_m_type, false, kNoToken, kExpMediaType, [&]() -> Value {
    // The discrete type ends in the extension token, so the composite type is reached only where
    // that has failed too.
    Value v = _parse_discrete_type();
    if (success) return v;
    return _parse_composite_type();
  });
}

Value GrammarParser::_parse_discrete_type() {
  return rule(R_discrete_type, false, kNoToken, kExpMediaType, [&]() -> Value {
    for (const char* literal : {"text", "image", "audio", "video", "application", "message"}) {
      Value v = _matchString(literal, true);
      if (success) return v;
    }
    return _parse_extension_token();
  });
}

Value GrammarParser::_parse_composite_type() {
  return rule(R_composite_type, false, kNoToken, kExpMediaType, [&]() -> Value {
    for (const char* literal : {"message", "multipart"}) {
      Value v = _matchString(literal, true);
      if (success) return v;
    }
    return _parse_extension_token();
  });
}

// The rule is memoised, which is why the direct read has to mark its entries. The token goes
// first, so "x-foo" comes back as one token and not as the list built by _parse_x_token.
Value GrammarParser::_parse_extension_token() {
  return rule(R_extension_token, true, kNoToken, expect::kToken, [&]() -> Value {
    Value v = _parse_token();
    if (success) return v;
    return _parse_x_token();
  });
}

Value GrammarParser::_parse_x_token() {
  return rule(R_x_token, false, kNoToken, kExpXToken, [&]() -> Value {
    Seq s(*this);
    _matchLiteral("x-", true);
    if (!success) return s.fail();
    Value t = _parse_token();
    if (!success) return s.fail();
    return _list({"x-", t});
  });
}

// The extension token is entered at every subtype, whatever its text, so _directMediaTypeEnd marks
// that place unconditionally.
Value GrammarParser::_parse_m_subtype() {
  return rule(R_m_subtype, false, kNoToken, kExpSubtype, [&]() -> Value {
    Value v = _parse_extension_token();
    if (success) return v;
    return _parse_token();
  });
}

Value GrammarParser::_parse_m_parameter() {
  return rule(R_m_parameter, false, kNoToken, expect::kToken, [&]() -> Value {
    Seq s(*this);
    Value name = _parse_token();
    if (!success) return s.fail();
    _parse_EQUAL();
    if (!success) return s.fail();
    Value value = _parse_m_value();
    if (!success) return s.fail();
    return _list({name, "=", value});
  });
}

Value GrammarParser::_parse_m_value() {
  return rule(R_m_value, false, kNoToken, expect::kUnnamed, [&]() -> Value {
    Value v = _parse_token();
    if (success) return v;
    return _parse_quoted_string();
  });
}

}  // namespace varrow

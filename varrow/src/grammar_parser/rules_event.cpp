// Event and Subscription-State, Replaces and instance identifiers, Reason and Session-Expires.

#include "varrow/grammar_parser/expect.h"
#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/utils/text_utils.h"

namespace varrow {
namespace {
// These lists go to rule() as the expectation of the rule being entered, and some serve several
// rules: kExpState covers both the header and its value, kExpHex the uuid rule and its three digit
// groups. Changing one changes it for each of them.
constexpr const char* kExpState[] = {"substate_value"};
constexpr const char* kExpSubexpParam[] = {"reason", "expires", "retry_after", "token"};
constexpr const char* kExpUuid[] = {"uuid:"};
constexpr const char* kExpHex[] = {"HEXDIG"};
constexpr const char* kExpReplacesParam[] = {"to-tag", "from-tag", "early-only"};
constexpr const char* kExpToTag[] = {"to-tag"};
constexpr const char* kExpFromTag[] = {"from-tag"};
constexpr const char* kExpEarly[] = {"early-only"};
constexpr const char* kExpCause[] = {"cause"};
constexpr const char* kExpRefresher[] = {"refresher"};
}  // namespace

Value GrammarParser::parse_Event() {
  return rule(R_Event, false, kNoToken, expect::kEventType, [&]() -> Value {
    // The result is the record itself, so rules below need not build lists of their pieces.
    NoCollect nc(*this);
    Seq s(*this);
    // The direct read may stand in for event_type only when no failure records are wanted and that
    // rule's memo has no part to play at this position. Otherwise the rule itself must run, as in
    // the else branch.
    if (!_report && cs::tokenNoDot.has(_ch) && _memoFree(R_event_type, _cursor)) {
      // The event type read directly in the first run: dot-joined token runs, lower-cased.
      auto runEnd = [&](int p) { return cs::tokenNoDot.span(_input, p); };
      // A dot is taken only when another token character follows, just as the repetition in
      // _parse_event_type backs out of a dot with no package after it. "Presence.WInfo;id=1" ends
      // at the semicolon, while "presence." ends before its dot.
      int end = runEnd(_cursor);
      while (_byte(end) == '.' && cs::tokenNoDot.has(_byte(end + 1))) end = runEnd(end + 1);
      // The mark belongs to the position where the rule would have been entered, so it has to be
      // left before the cursor moves.
      _markEntry(R_event_type, _cursor);
      // emplace returns the string now held in the record, so the loop lowers the stored copy in
      // place: "Presence.WInfo" becomes "presence.winfo".
      for (char& c : _parsedData->event.emplace(_input.substr(_cursor, end - _cursor)))
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      _setCursor(end);
    } else {
      Value type = _parse_event_type();
      if (!success) return s.fail();
      _parsedData->event = type.text();
    }
    semiParams([&] { return _parse_contact_extension(); });
    return Value(_parsedData);
  });
}

Value GrammarParser::_parse_event_type() {
  return rule(R_event_type, true, kNoToken, expect::kEventType, [&]() -> Value {
    Seq s(*this);
    _parse_event_package();
    if (!success) return s.fail();
    // The packages are parsed only to move the cursor; the value comes from _text() once the
    // repetition has ended, dots included. When a dot has no package after it, more.fail() gives
    // the dot back and the type ends before it.
    star([&]() -> Value {
      Seq more(*this);
      _matchChar('.', ".");
      if (!success) return more.fail();
      Value p = _parse_event_package();
      if (!success) return more.fail();
      return p;
    });
    return Value(toLowerAscii(_text()));
  });
}

Value GrammarParser::_parse_event_package() {
  return rule(R_event_package, false, kNoToken, expect::kTokenNoDot, [&] { return _parse_token_nodot(); });
}

Value GrammarParser::parse_Subscription_State() {
  return rule(R_Subscription_State, false, kNoToken, kExpState, [&]() -> Value {
    NoCollect nc(*this);
    Seq s(*this);
    _parse_substate_value();
    if (!success) return s.fail();
    semiParams([&] { return _parse_subexp_params(); });
    return Value(_parsedData);
  });
}

Value GrammarParser::_parse_substate_value() {
  return rule(R_substate_value, false, kNoToken, kExpState, [&]() -> Value {
    Seq s(*this);
    Value v;
    success = false;
    // The first literal that matches wins and token is tried only when none does. A longer word
    // that begins with a literal is therefore cut short: "activeness" gives "active" and leaves
    // "ness" unread.
    for (const char* literal : {"active", "pending", "terminated"}) {
      v = _matchString(literal, true);
      if (success) break;
    }
    if (!success) v = _parse_token();
    if (!success) return s.fail();
    // Recorded from the matched text, so literal and token alike keep the case in which they were
    // written.
    _parsedData->state = _text();
    return v;
  });
}

Value GrammarParser::_parse_subexp_params() {
  return rule(R_subexp_params, false, kNoToken, kExpSubexpParam, [&]() -> Value {
    // The named forms come before generic_param, which would otherwise take them as plain
    // parameters and leave reason and expires unset. Each field is written only after its whole
    // parameter has matched, so a failed attempt leaves it as it was.
    Value v = namedParam("reason", [&] { return _parse_event_reason_value(); });
    if (success) {
      _parsedData->reason = v.text();
      return Value(_parsedData);
    }
    v = namedParam("expires", [&] { return _parse_delta_seconds(); });
    if (success) {
      _parsedData->expires = v.asInt();
      return Value(_parsedData);
    }
    namedParam("retry_after", [&] { return _parse_delta_seconds(); });
    if (success) return Value(_parsedData);
    // Reached by other names, and also by a known name whose value does not fit, such as
    // "expires=abc".
    _parse_generic_param();
    if (!success) return {};
    return Value(_parsedData);
  });
}

Value GrammarParser::_parse_event_reason_value() {
  return rule(R_event_reason_value, false, kNoToken, expect::kToken, [&]() -> Value {
    // A reason outside this list is still accepted, through token below.
    for (const char* literal :
         {"deactivated", "giveup", "invariant", "noresource", "probation", "rejected", "timeout"}) {
      Value v = _matchString(literal, true);
      if (success) return v;
    }
    return _parse_token();
  });
}

Value GrammarParser::parse_uuid_URI() {
  return rule(R_uuid_URI, false, kNoToken, kExpUuid, [&]() -> Value {
    Seq s(*this);
    _matchLiteral("uuid:", false);
    if (!success) return s.fail();
    Value v = _parse_uuid();
    if (!success) return s.fail();
    return _list({"uuid:", v});
  });
}

Value GrammarParser::_parse_uuid() {
  return rule(R_uuid, false, T_uuid, kExpHex, [&]() -> Value {
    NoCollect nc(*this);
    Seq s(*this);
    _parse_hex8();
    // Groups of 8, 4, 4, 4 and 12 digits. Each step runs only while success holds, so the first
    // piece that fails skips the rest and its failure is what the check after the chain sees.
    for (int i = 0; i < 3 && success; ++i) {
      _matchChar('-', "-");
      if (success) _parse_hex4();
    }
    if (success) _matchChar('-', "-");
    if (success) _parse_hex12();
    if (!success) return s.fail();
    // The text is recorded only once all of it has matched: 32 hex digits and 4 hyphens, 36
    // characters. The value returned is empty, so the identifier has to be read from the record.
    _parsedData->uuid = _text();
    return Value();
  });
}

Value GrammarParser::_parse_hex4() {
  return rule(R_hex4, false, kNoToken, kExpHex, [&]() -> Value {
    Seq s(*this);
    ValueList digits;
    // Exactly four digits are needed; with fewer, fail() gives back those already read. The list
    // is filled only while values are collected, which _parse_uuid turns off.
    for (int i = 0; i < 4; ++i) {
      Value d = _parse_HEXDIG();
      if (_collect) digits.push_back(std::move(d));
      if (!success) return s.fail();
    }
    return _collect ? Value(std::move(digits)) : Value();
  });
}

Value GrammarParser::_parse_hex8() {
  return rule(R_hex8, false, kNoToken, kExpHex, [&]() -> Value {
    Seq s(*this);
    Value a = _parse_hex4();
    if (!success) return s.fail();
    Value b = _parse_hex4();
    if (!success) return s.fail();
    return _list({a, b});
  });
}

Value GrammarParser::_parse_hex12() {
  return rule(R_hex12, false, kNoToken, kExpHex, [&]() -> Value {
    Seq s(*this);
    ValueList parts;
    for (int i = 0; i < 3; ++i) {
      Value part = _parse_hex4();
      if (_collect) parts.push_back(std::move(part));
      if (!success) return s.fail();
    }
    return _collect ? Value(std::move(parts)) : Value();
  });
}

Value GrammarParser::parse_Replaces() {
  return rule(R_Replaces, false, kNoToken, expect::kWord, [&]() -> Value {
    NoCollect nc(*this);
    Seq s(*this);
    _parse_call_id();
    if (!success) return s.fail();
    // Parameters may come in any order, and a repeated tag overwrites the earlier one, since its
    // rule simply assigns the field.
    semiParams([&] { return _parse_replaces_param(); });
    return Value(_parsedData);
  });
}

Value GrammarParser::_parse_call_id() {
  return rule(R_call_id, false, kNoToken, expect::kWord, [&]() -> Value {
    Seq s(*this);
    Value first = _parse_word();
    if (!success) return s.fail();
    // The host part is optional as a whole: an "@" without a word after it is given back, so "a@"
    // yields the call id "a" and leaves the "@" unread.
    Value host = opt([&]() -> Value {
      Seq at(*this);
      _matchChar('@', "@");
      if (!success) return at.fail();
      Value w = _parse_word();
      if (!success) return at.fail();
      return w;
    });
    // Taken after the optional part, so that "a@b" is recorded whole and not just its first word.
    _parsedData->call_id = _text();
    return _list({first, host});
  });
}

Value GrammarParser::_parse_replaces_param() {
  return rule(R_replaces_param, false, kNoToken, kExpReplacesParam, [&]() -> Value {
    // generic_param comes last because it would also accept the tag names, and to_tag, from_tag
    // and early_only would then stay unset.
    Value v = _parse_to_tag();
    if (success) return v;
    v = _parse_from_tag();
    if (success) return v;
    v = _parse_early_flag();
    if (success) return v;
    return _parse_generic_param();
  });
}

Value GrammarParser::_parse_to_tag() {
  return rule(R_to_tag, false, kNoToken, kExpToTag, [&]() -> Value {
    Value t = namedParam("to-tag", [&] { return _parse_token(); }, false);
    // success is still false here, and that, not the empty value, sends _parse_replaces_param on
    // to its next alternative.
    if (!success) return {};
    _parsedData->to_tag = t.text();
    return t;
  });
}

Value GrammarParser::_parse_from_tag() {
  return rule(R_from_tag, false, kNoToken, kExpFromTag, [&]() -> Value {
    Value t = namedParam("from-tag", [&] { return _parse_token(); }, false);
    if (!success) return {};
    _parsedData->from_tag = t.text();
    return t;
  });
}

Value GrammarParser::_parse_early_flag() {
  return rule(R_early_flag, false, T_early_flag, kExpEarly, [&]() -> Value {
    Value v = _matchString("early-only", false);
    if (success) _parsedData->early_only = true;
    return v;
  });
}

Value GrammarParser::parse_Reason() {
  return rule(R_Reason, false, kNoToken, expect::kToken, [&]() -> Value {
    NoCollect nc(*this);
    if (!cs::token.has(_ch)) return _fail();
    Seq s(*this);
    Value protocol = _matchString("SIP", true);
    if (!success) protocol = _parse_token();
    if (!success) return s.fail();
    semiParams([&] { return _parse_reason_param(); });
    ParsedData& d = *_parsedData;
    // The protocol is stored in lower case, so "SIP" is recorded as "sip".
    d.protocol = toLowerAscii(protocol.text());
    // The map is created even when the header has no parameters, so the lookup below has one to
    // search and the record always leaves here with one.
    ValueMap& params = d.ensureParams();
    if (Value* text = params.find("text"); text && text->isText() && !text->text().empty() && text->text()[0] == '"') {
      // Drops the first and last byte: a quoted "Call completed" of 16 bytes becomes 14. Backslash
      // escapes inside stay as written. The size test keeps size() - 2 from wrapping on a lone
      // quote, which gives an empty text. The reference points into the value being replaced,
      // which is sound because substr copies before the assignment.
      const std::string& quoted = text->text();
      *text = Value(quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string());
    }
    return Value(_parsedData);
  });
}

Value GrammarParser::_parse_reason_param() {
  return rule(R_reason_param, false, kNoToken, expect::kToken, [&]() -> Value {
    Value v = _parse_reason_cause();
    if (success) return v;
    return _parse_generic_param();
  });
}

Value GrammarParser::_parse_reason_cause() {
  return rule(R_reason_cause, false, kNoToken, kExpCause, [&]() -> Value {
    namedParam("cause", [&]() -> Value {
      // At least one digit is required, so "cause=x" fails here and is left to generic_param. No
      // matching call runs in this lambda, so success has to be set by hand after the digits.
      if (!cs::digit.has(_ch)) return _fail();
      while (cs::digit.has(_ch)) _advance(1);
      success = true;
      return Value();
    });
    // success stays as namedParam left it, which is how _parse_reason_param knows whether to try
    // generic_param.
    return Value();
  });
}

Value GrammarParser::parse_Session_Expires() {
  return rule(R_Session_Expires, false, kNoToken, expect::kDigit, [&]() -> Value {
    NoCollect nc(*this);
    Seq s(*this);
    // The interval is mandatory and comes first: "1800;refresher=uas" records expires 1800 and
    // then refresher "uas".
    _parse_s_e_expires();
    if (!success) return s.fail();
    semiParams([&] { return _parse_s_e_params(); });
    return Value(_parsedData);
  });
}

Value GrammarParser::_parse_s_e_expires() {
  return rule(R_s_e_expires, false, kNoToken, expect::kDigit, [&]() -> Value {
    Value v = _parse_delta_seconds();
    if (!success) return {};
    _parsedData->expires = v.asInt();
    return Value();
  });
}

Value GrammarParser::_parse_s_e_params() {
  return rule(R_s_e_params, false, kNoToken, kExpRefresher, [&]() -> Value {
    Value v = _parse_s_e_refresher();
    if (success) return v;
    return _parse_contact_extension();
  });
}

Value GrammarParser::_parse_s_e_refresher() {
  return rule(R_s_e_refresher, false, kNoToken, kExpRefresher, [&]() -> Value {
    Value v = namedParam("refresher", [&]() -> Value {
      // "uas" is tried only after "uac" has failed, and the last attempt decides success. With any
      // other value the rule fails, refresher is left untouched and _parse_s_e_params turns to
      // contact_extension.
      Value r = _matchString("uac", true);
      if (!success) r = _matchString("uas", true);
      return r;
    });
    if (!success) return {};
    _parsedData->refresher = v.text();
    return Value();
  });
}

}  // namespace varrow

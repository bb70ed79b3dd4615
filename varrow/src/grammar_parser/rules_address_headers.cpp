// Address header fields: Contact, From, To, Route, Record-Route and a single name-addr value.

#include "varrow/grammar_parser/expect.h"
#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/uri/name_addr_header.h"

#include <cstdlib>

namespace varrow {

// The results of the sub-rules are dropped and `_buildNameAddr()` is passed nothing: the parts
// reach it through the parser's own state, so it must run after the parameters are read.
Value GrammarParser::parse_Name_Addr_Header() {
  return rule(R_Name_Addr_Header, false, kNoToken, expect::kNameAddr, [&]() -> Value {
    NoCollect nc(*this);
    Seq s(*this);
    // The outcome is not tested: a value that starts with `<` has no display name and is still
    // valid.
    star([&] { return _parse_display_name(); });
    _parse_LAQUOT();
    if (!success) return s.fail();
    _parse_SIP_URI();
    if (!success) return s.fail();
    _parse_RAQUOT();
    if (!success) return s.fail();
    star([&]() -> Value {
      Seq p(*this);
      _parse_SEMI();
      if (!success) return p.fail();
      _parse_generic_param();
      if (!success) return p.fail();
      return Value();
    });
    auto header = _buildNameAddr();
    // The text matched but gave no header; -1 tells this apart from a failed match, which leaves
    // through `fail()`.
    if (!header) return Value(-1);
    return Value(std::move(header));
  });
}

}  // namespace varrow

namespace varrow {
namespace {
constexpr const char* kExpContact[] = {"*", "<", "sip"};
constexpr const char* kExpParamName[] = {"q", "expires", "token"};
constexpr const char* kExpQvalue[] = {"0"};
constexpr const char* kExpTagParam[] = {"tag"};
constexpr const char* kExpAddress[] = {"<", "sip"};
}  // namespace

// Closes one Contact or Record-Route value. Its parameters come by one of two ways: in `params`
// when `_directEntryParams` read them, or in the record when the parameter rules ran. A non-empty
// map in the record wins and `params` is then ignored.
void GrammarParser::_addHeaderEntry(std::string_view raw, UriParams params) {
  ParsedData& d = *_parsedData;
  // Built or not, the next value starts without this one's address, display name and parameters: the
  // header takes them over.
  std::shared_ptr<NameAddrHeader> header;
  if (d.uri) {
    if (d.params && !d.params->empty())
      header = std::make_shared<NameAddrHeader>(std::move(d.uri), std::move(d.display_name), std::move(*d.params));
    else
      header = std::make_shared<NameAddrHeader>(std::move(d.uri), std::move(d.display_name), std::move(params));
  }
  // Needed even after the moves above: a moved-from optional still has a value, so without the
  // reset the next address would appear to have a display name. When no URI was built, this drops
  // the leftovers.
  d.uri.reset();
  d.display_name.reset();
  d.params.reset();
  // In this mode the record's list is not touched. The header in the handed entry is null when no
  // URI was built.
  if (handOverEntries) {
    handedEntries.push_back(AddressEntry{raw, std::move(header)});
    return;
  }
  auto entry = std::make_shared<ValueMap>();
  // The map is new and its two keys differ, so `append` can go without the search that `set`
  // makes.
  entry->reserve(2);
  entry->append("raw", Value(raw));
  // A value without a header still gets its entry, with a null here, so the list keeps one entry
  // per value.
  entry->append("parsed", header ? Value(std::move(header)) : Value());
  ValueList& entries = *d.entries();
  if (entries.empty()) entries.reserve(4);
  entries.push_back(Value(std::move(entry)));
}

Value GrammarParser::parse_Contact() {
  return rule(R_Contact, false, kNoToken, kExpContact, [&]() -> Value {
    NoCollect nc(*this);
    // Whitespace may stand before the star, so a blank as first byte has to go through the rule as
    // well. With `_report` set the shortcut is off and the rule runs whatever the byte.
    if (_report || _ch == '*' || cs::lwsStart.has(_ch))
      _parse_STAR();
    else
      success = false;  // the pure STAR rule fails on any other first byte
    if (!success) {
      listOf([&] { return _listComma(); }, [&] { return _parse_contact_param(); });
      if (!success) return {};
    }
    // A star adds no entry, so `entries()` then supplies a list that is empty on a fresh record.
    // In hand-over mode the values are in `handedEntries` and nothing is returned.
    return handOverEntries ? Value() : Value(_parsedData->entries());
  });
}

Value GrammarParser::_parse_contact_param() {
  return rule(R_contact_param, true, kNoToken, kExpAddress, [&]() -> Value {
    Seq s(*this);
    Value address = _parse_addr_spec();
    if (!success) address = _parse_name_addr();
    if (!success) return s.fail();
    Value params;
    UriParams direct;
    // The parameter rules run only when the direct reading declines; they write to the record, and
    // `direct` stays empty.
    if (!_directEntryParams(EntryList::Contact, direct))
      params = semiParams([&] { return _parse_contact_params(); });
    // Comes after the parameters, because the entry takes them over and `_text()` has to cover
    // them too.
    _addHeaderEntry(_text(), std::move(direct));
    return _list({address, params});
  });
}

// The generic form comes last, so that `expires=3600` is stored as a number by its own rule.
// Something like `expires=abc`, which has no digits to read, falls through to the extension.
Value GrammarParser::_parse_contact_params() {
  return rule(R_contact_params, false, kNoToken, kExpParamName, [&]() -> Value {
    Value v = _parse_c_p_q();
    if (success) return v;
    v = _parse_c_p_expires();
    if (success) return v;
    return _parse_contact_extension();
  });
}

Value GrammarParser::_parse_contact_extension() {
  return rule(R_contact_extension, false, kNoToken, expect::kToken, [&]() -> Value {
    if (!cs::token.has(_ch)) return _fail();
    return _parse_generic_param();
  });
}

Value GrammarParser::_parse_c_p_q() {
  return rule(R_c_p_q, false, kNoToken, kExpParamName, [&]() -> Value {
    // Only the lower-case letter passes: `Q=0.5` fails here and is left to the extension rule.
    if (_ch != 'q') return _fail();
    Value q = namedParam("q", [&] { return _parse_qvalue(); }, false);
    if (!success) return {};
    // From the second Contact value on, the map is absent because the previous entry reset it,
    // hence `ensureParams()`. A repeated `q` replaces the earlier value.
    _parsedData->ensureParams().set("q", q);
    return Value();
  });
}

Value GrammarParser::_parse_c_p_expires() {
  return rule(R_c_p_expires, false, kNoToken, kExpParamName, [&]() -> Value {
    Value e = namedParam("expires", [&] { return _parse_delta_seconds(); });
    if (!success) return {};
    _parsedData->ensureParams().set("expires", e);
    return Value();
  });
}

Value GrammarParser::_digits64() {
  // At least one digit is required, so `parseDecimal` below never gets an empty string.
  if (!cs::digit.has(_ch)) return _fail();
  const int start = _cursor;
  while (cs::digit.has(_ch)) _advance(1);
  // For `3600;x` the cursor stops at the semicolon, four past `start`, and the four digits are
  // converted in one go.
  const auto value = parseDecimal(_input.substr(start, _cursor - start));
  if (!value) {
    // Beyond the 64-bit range: the number is refused rather than read as 0.
    _setCursor(start);
    return _fail();
  }
  success = true;
  return Value(*value);
}

Value GrammarParser::_parse_delta_seconds() {
  return rule(R_delta_seconds, true, kNoToken, expect::kDigit, [&] { return _digits64(); });
}

Value GrammarParser::_parse_qvalue() {
  return rule(R_qvalue, false, kNoToken, kExpQvalue, [&]() -> Value {
    if (_ch != '0') return _fail();
    double q = 0;
    // `_qvalueEnd` gives the position behind the number and fills `q` through its second argument.
    _setCursor(_qvalueEnd(_cursor, q));
    success = true;
    return Value(q);
  });
}

// From and To: the header of the address with its tag; -1 when it cannot be built.
#define VARROW_FROM_TO_BODY(paramRule)                                           \
  [&]() -> Value {                                                               \
    NoCollect nc(*this);                                                         \
    Seq s(*this);                                                                \
    _parse_addr_spec();                                                          \
    if (!success) _parse_name_addr();                                            \
    if (!success) return s.fail();                                               \
    if (!_directParams(ParamList::FromTo)) semiParams([&] { return paramRule(); }); \
    auto header = _buildNameAddr(true);                                          \
    if (!header) return Value(-1);                                               \
    return Value(std::move(header));                                             \
  }

Value GrammarParser::parse_From() {
  return rule(R_From, false, kNoToken, kExpAddress, VARROW_FROM_TO_BODY(_parse_from_param));
}

Value GrammarParser::parse_To() {
  return rule(R_To, false, kNoToken, kExpAddress, VARROW_FROM_TO_BODY(_parse_to_param));
}

#undef VARROW_FROM_TO_BODY

// The tag is tried first: `tag=abc` puts `abc` in the record's `tag` field, and other names go on
// to the generic rule.
Value GrammarParser::_parse_from_param() {
  return rule(R_from_param, false, kNoToken, expect::kToken, [&]() -> Value {
    Value v = _parse_tag_param();
    if (success) return v;
    return _parse_generic_param();
  });
}

// The same alternatives as for From, under a rule number of its own and so with its own memo slot.
Value GrammarParser::_parse_to_param() {
  return rule(R_to_param, false, kNoToken, expect::kToken, [&]() -> Value {
    Value v = _parse_tag_param();
    if (success) return v;
    return _parse_generic_param();
  });
}

Value GrammarParser::_parse_tag_param() {
  return rule(R_tag_param, true, kNoToken, kExpTagParam, [&]() -> Value {
    Value t = namedParam("tag", [&] { return _parse_token(); });
    if (!success) return {};
    // A plain assignment: of two tags in one value, the later one stands.
    _parsedData->tag = t.takeText();
    return Value();
  });
}

Value GrammarParser::parse_Record_Route() {
  return rule(R_Record_Route, false, kNoToken, kExpAddress, [&]() -> Value {
    NoCollect nc(*this);
    listOf([&] { return _listComma(); }, [&] { return _parse_rec_route(); });
    if (!success) return {};
    return handOverEntries ? Value() : Value(_parsedData->entries());
  });
}

Value GrammarParser::_parse_rec_route() {
  return rule(R_rec_route, true, kNoToken, kExpAddress, [&]() -> Value {
    Seq s(*this);
    // Unlike a Contact value, a bare URI without angle brackets is not tried here.
    Value address = _parse_name_addr();
    if (!success) return s.fail();
    Value params;
    UriParams direct;
    if (!_directEntryParams(EntryList::RecordRoute, direct)) params = semiParams([&] { return _parse_rr_param(); });
    _addHeaderEntry(_text(), std::move(direct));
    return _list({address, params});
  });
}

Value GrammarParser::_parse_rr_param() {
  return rule(R_rr_param, true, kNoToken, expect::kToken, [&]() -> Value {
    if (!cs::token.has(_ch)) return _fail();
    return _parse_generic_param();
  });
}

// Returns the matched list itself, address and parameters per value, and adds no header entries to
// the record, unlike Record-Route.
Value GrammarParser::parse_Route() {
  return rule(R_Route, false, kNoToken, kExpAddress,
              [&] { return listOf([&] { return _parse_COMMA(); }, [&] { return _parse_route_param(); }); });
}

Value GrammarParser::_parse_route_param() {
  return rule(R_route_param, true, kNoToken, kExpAddress, [&]() -> Value {
    Seq s(*this);
    Value address = _parse_name_addr();
    if (!success) return s.fail();
    Value params = semiParams([&] { return _parse_rr_param(); });
    return _list({address, params});
  });
}

// Accepts the same two address forms as From and To, but has no tag rule: a `tag` here is read as
// a generic parameter like the rest.
Value GrammarParser::parse_Refer_To() {
  return rule(R_Refer_To, false, kNoToken, kExpAddress, [&]() -> Value {
    NoCollect nc(*this);
    Seq s(*this);
    _parse_addr_spec();
    if (!success) _parse_name_addr();
    if (!success) return s.fail();
    semiParams([&] { return _parse_generic_param(); });
    auto header = _buildNameAddr();
    if (!header) return Value(-1);
    return Value(std::move(header));
  });
}

}  // namespace varrow

// Address header fields: Contact, From, To, Route, Record-Route and a single name-addr value.

#include "grammar_parser/expect.h"
#include "grammar_parser/grammar_parser.h"
#include "uri/name_addr_header.h"

namespace varrow {
namespace {
constexpr const char* kExpNameAddr[] = {"<"};
}  // namespace

Value GrammarParser::parse_Name_Addr_Header() {
  return rule(R_Name_Addr_Header, false, kNoToken, kExpNameAddr, [&]() -> Value {
    Seq s(*this);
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
    if (!header) return Value(-1);
    return Value(header);
  });
}

}  // namespace varrow

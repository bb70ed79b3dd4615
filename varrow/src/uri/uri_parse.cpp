// Parsing texts into the address values goes through the stack's grammar entry (which logs through the
// stack's logger), so it lives apart from the Qt-free values themselves.

#include "varrow/message/grammar.h"
#include "varrow/uri/name_addr_header.h"
#include "varrow/uri/uri.h"

namespace varrow {

std::shared_ptr<URI> URI::parse(std::string_view text) {
  Value v = Grammar::parse(text, "SIP_URI");
  return v.kind() == Value::Kind::Uri ? v.uri() : nullptr;
}

std::shared_ptr<NameAddrHeader> NameAddrHeader::parse(std::string_view text) {
  Value v = Grammar::parse(text, "Name_Addr_Header");
  return v.kind() == Value::Kind::NameAddr ? v.nameAddr() : nullptr;
}

}  // namespace varrow

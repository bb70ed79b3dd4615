#include "utils/sip_method.h"

namespace varrow {

std::string_view SipMethodHelper::getName(SipMethod method) {
  static constexpr std::string_view names[] = {"ACK",    "BYE",     "CANCEL",   "GET",   "INFO",
                                               "INVITE", "MESSAGE", "NOTIFY",   "OPTIONS", "REGISTER",
                                               "REFER",  "UPDATE",  "SUBSCRIBE"};
  return names[static_cast<int>(method)];
}

std::optional<SipMethod> SipMethodHelper::fromString(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string upper(*text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (SipMethod m : values)
    if (getName(m) == upper) return m;
  return std::nullopt;
}

std::string SipMethodHelper::toText(SipMethod method) { return "SipMethod." + std::string(getName(method)); }

}  // namespace varrow

#pragma once

// The SIP methods the stack knows, in the stack's fixed order (not alphabetical: REGISTER before REFER,
// UPDATE before SUBSCRIBE).

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace varrow {

enum class SipMethod { ACK, BYE, CANCEL, GET, INFO, INVITE, MESSAGE, NOTIFY, OPTIONS, REGISTER, REFER, UPDATE, SUBSCRIBE };

struct SipMethodHelper {
  static constexpr std::array<SipMethod, 13> values = {
      SipMethod::ACK,     SipMethod::BYE,    SipMethod::CANCEL, SipMethod::GET,      SipMethod::INFO,
      SipMethod::INVITE,  SipMethod::MESSAGE, SipMethod::NOTIFY, SipMethod::OPTIONS, SipMethod::REGISTER,
      SipMethod::REFER,   SipMethod::UPDATE, SipMethod::SUBSCRIBE};

  // "INVITE" for SipMethod::INVITE.
  static std::string_view getName(SipMethod method);
  // The method whose name equals `text` upper-cased; nothing for an absent or unknown name.
  static std::optional<SipMethod> fromString(std::optional<std::string_view> text);
  // "SipMethod.INVITE": the form written into log texts.
  static std::string toText(SipMethod method);
};

}  // namespace varrow

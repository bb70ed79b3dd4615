#include "varrow/utils/sip_method.h"

namespace varrow {

namespace {
constexpr std::string_view kNames[] = {"ACK",     "BYE",      "CANCEL", "GET",    "INFO",     "INVITE", "MESSAGE",
                                       "NOTIFY",  "OPTIONS",  "REGISTER", "REFER", "UPDATE", "SUBSCRIBE"};
}  // namespace

std::string_view SipMethodHelper::getName(SipMethod method) { return kNames[static_cast<int>(method)]; }

std::optional<SipMethod> SipMethodHelper::fromString(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  // Every message names a method, so this is compared in place rather than on an upper-cased copy. Names
  // are upper-case letters: a byte matches its letter or, with the 0x20 bit set, the lower-case one.
  const auto named = [&](std::string_view name) {
    if (name.size() != text->size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
      if (((*text)[i] & ~0x20) != name[i]) return false;
    return true;
  };
  // No two names share their first letter and their length: that leaves one to compare with.
  if (text->empty()) return std::nullopt;
  std::optional<SipMethod> candidate;
  switch ((*text)[0] & ~0x20) {
    case 'A':
      candidate = SipMethod::ACK;
      break;
    case 'B':
      candidate = SipMethod::BYE;
      break;
    case 'C':
      candidate = SipMethod::CANCEL;
      break;
    case 'G':
      candidate = SipMethod::GET;
      break;
    case 'I':
      candidate = text->size() == 4 ? SipMethod::INFO : SipMethod::INVITE;
      break;
    case 'M':
      candidate = SipMethod::MESSAGE;
      break;
    case 'N':
      candidate = SipMethod::NOTIFY;
      break;
    case 'O':
      candidate = SipMethod::OPTIONS;
      break;
    case 'R':
      candidate = text->size() == 5 ? SipMethod::REFER : SipMethod::REGISTER;
      break;
    case 'S':
      candidate = SipMethod::SUBSCRIBE;
      break;
    case 'U':
      candidate = SipMethod::UPDATE;
      break;
    default:
      return std::nullopt;
  }
  if (named(kNames[static_cast<int>(*candidate)])) return candidate;
  return std::nullopt;
}

std::string SipMethodHelper::toText(SipMethod method) { return "SipMethod." + std::string(getName(method)); }

}  // namespace varrow

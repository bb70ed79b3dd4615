/*
 * Gives the state enums their log text and reads the names of both parties out of a call's
 * session; missing identity data comes back as empty text, not as an error.
 */
#include "varrow/varrow_helper/call.h"

#include "varrow/uri/name_addr_header.h"

namespace varrow {

namespace {

std::string identityUser(const std::shared_ptr<NameAddrHeader>& identity) {
  if (!identity || !identity->uri()) return {};
  return identity->uri()->user().value_or("");
}

}  // namespace

QString toString(CallStateEnum state) {
  // The enumerator's number is the index, so this list must keep the header's order: HOLD is 11
  // and picks the twelfth name. A new enumerator needs its name at the same position.
  static const char* const names[] = {"NONE",  "STREAM",   "UNMUTED",   "MUTED", "CONNECTING",
                                      "PROGRESS", "FAILED", "ENDED",     "ACCEPTED", "CONFIRMED",
                                      "REFER", "HOLD",     "UNHOLD",    "CALL_INITIATION"};
  return QStringLiteral("CallStateEnum.") + QLatin1String(names[static_cast<int>(state)]);
}

QString toString(RegistrationStateEnum state) {
  static const char* const names[] = {"NONE", "REGISTRATION_FAILED", "REGISTERED", "UNREGISTERED"};
  return QStringLiteral("RegistrationStateEnum.") + QLatin1String(names[static_cast<int>(state)]);
}

QString toString(TransportStateEnum state) {
  // This enum starts at 1, so the empty first entry only fills index 0; CONNECTED is 2 and picks
  // the third.
  static const char* const names[] = {"", "CONNECTING", "CONNECTED", "DISCONNECTED"};
  return QStringLiteral("TransportStateEnum.") + QLatin1String(names[static_cast<int>(state)]);
}

std::string Call::remote_identity() const { return identityUser(_session->remote_identity()); }
std::string Call::local_identity() const { return identityUser(_session->local_identity()); }
std::string Call::remote_display_name() const {
  const auto& identity = _session->remote_identity();
  return identity ? identity->display_name().value_or("") : std::string();
}

}  // namespace varrow

/*
 * Prepares account settings for other code: as text for log lines, and with the session-timer
 * refresh method read from free text into an enum.
 */
#include "varrow/varrow_helper/ua_settings.h"

#include "varrow/utils/text_utils.h"

#include <QStringList>

namespace varrow {

QString toString(TransportType type) {
  return QStringLiteral("TransportType.") + (type == TransportType::TCP ? "TCP" : "WS");
}
QString toString(IceTransportPolicy) { return QStringLiteral("IceTransportPolicy.ALL"); }
QString toString(DtmfMode mode) {
  return QStringLiteral("DtmfMode.") + (mode == DtmfMode::INFO ? "INFO" : "RFC2833");
}

SipMethod UaSettings::sessionTimersRefreshMethodEnum() const {
  // Case does not matter, so "invite" gives INVITE. Other text, empty or misspelled included,
  // falls back to UPDATE without an error.
  return toUpperAscii(sessionTimersRefreshMethod) == "INVITE" ? SipMethod::INVITE : SipMethod::UPDATE;
}

QString UaSettings::toString() const {
  const auto text = [](const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QStringLiteral("null");
  };
  QStringList servers;
  // Takes just the address of a server, which keeps its "username" and "credential" out of the
  // log. An entry without "urls" adds an empty item.
  for (const QVariant& server : iceServers) servers << server.toMap().value(QStringLiteral("urls")).toString();
  // One `arg` call fills the markers in a single pass, so a display name that contains "%2" is
  // printed as it stands; chained calls would replace it with a later value.
  return QStringLiteral(
             "UaSettings(uri: %1, webSocketUrl: %2, transportType: %3, authorizationUser: %4, password: %5, "
             "displayName: %6, contactUri: %7, instanceId: %8, registerExpires: %9, iceServers: [%10], "
             "maxReconnectionInterval: %11, sessionTimersRefreshMethod: %12)")
      .arg(text(uri), text(webSocketUrl),
           transportType ? varrow::toString(*transportType) : QStringLiteral("null"), text(authorizationUser),
           password ? QStringLiteral("<set>") : QStringLiteral("null"), text(displayName), text(contactUri),
           text(instanceId), registerExpires ? QString::number(*registerExpires) : QStringLiteral("null"),
           servers.join(QStringLiteral(", ")), QString::number(maxReconnectionInterval),
           QString::fromStdString(sessionTimersRefreshMethod));
}

}  // namespace varrow

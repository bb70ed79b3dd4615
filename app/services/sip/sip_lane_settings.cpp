/*
 * Turns the configuration and one account's credentials into the settings its user agent runs
 * with. The address helpers are shared, so the socket URL, the SIP URI and the TURN fallback all
 * rest on the same voice host.
 */
#include "services/sip/sip_lane_settings.h"

#include "core/config/app_config.h"
#include "data_sources/tls_trust.h"

namespace tolvane {

QString sipAuthUsername(const QString& organizationCode, const QString& extension) {
  // Half a name such as "_101" would look valid, so a missing part gives an empty result that
  // callers can test.
  if (organizationCode.isEmpty() || extension.isEmpty()) return {};
  return (organizationCode + QLatin1Char('_') + extension).toUpper();
}

QString laneWebSocketUrl(const AppConfig& config) {
  return QStringLiteral("wss://%1:%2").arg(config.sipWsHost).arg(config.sipWsPort);
}

QString laneSipUri(const AppConfig& config, const QString& authUser) {
  // One arg() call fills both places, so a "%2" in the user part is left as it is.
  return QStringLiteral("sip:%1@%2").arg(authUser, config.sipWsHost);
}

varrow::UaSettings laneUaSettings(const AppConfig& config, const LaneCredentials& c) {
  varrow::UaSettings s;
  s.webSocketUrl = laneWebSocketUrl(config).toStdString();
  // Certificates are verified as always; a test or private deployment adds its authority in the configuration.
  s.webSocketSettings.pingIntervalMs = 10'000;
  s.webSocketSettings.extraCaCertificates = extraCaCertificates(config);
  s.transportType = varrow::TransportType::WS;
  // The registrar's minimum or grant wins; the stack refreshes a short grant at half its lifetime.
  s.registerExpires = 1;
  s.uri = laneSipUri(config, c.authUser).toStdString();
  // Same user as the URI above, but with the lane's own host, which tells this lane's contact from
  // others of the same account.
  s.contactUri = QStringLiteral("sip:%1@%2;transport=ws").arg(c.authUser, c.contactHost).toStdString();
  s.instanceId = c.instanceId.toStdString();
  s.authorizationUser = c.authUser.toStdString();
  s.password = c.password.toStdString();
  // Left unset when empty, so that the stack sees no display name rather than a blank one.
  if (!c.displayName.isEmpty()) s.displayName = c.displayName.toStdString();
  // A configuration without a TURN host uses the voice host.
  const QString turnHost = config.turnHost.isEmpty() ? config.sipWsHost : config.turnHost;
  s.iceServers = {QVariantMap{{QStringLiteral("urls"), QStringLiteral("turn:%1:%2").arg(turnHost).arg(config.turnPort)},
                               {QStringLiteral("username"), config.turnUsername},
                               {QStringLiteral("credential"), config.turnCredential}}};
  s.iceTransportPolicy = varrow::IceTransportPolicy::ALL;
  s.maxReconnectionInterval = 2;
  return s;
}

}  // namespace tolvane

#pragma once

// What one account lane asks of the SIP stack: its identity at the voice host and the user-agent settings
// built from the account's credentials and the configuration.

#include "varrow/varrow_helper/ua_settings.h"

#include <QString>

namespace tolvane {

struct AppConfig;

// The account's SIP user: organisation code and extension joined by "_" in capitals ("abc", "101" give
// "ABC_101"); empty when either is empty.
QString sipAuthUsername(const QString& organizationCode, const QString& extension);

struct LaneCredentials {
  QString authUser;
  QString password;
  QString displayName;
  QString contactHost;  // the lane's own random host of its Contact URI
  QString instanceId;
};

// "wss://" + voice host + ":" + port.
QString laneWebSocketUrl(const AppConfig& config);
// "sip:" + auth user + "@" + voice host.
QString laneSipUri(const AppConfig& config, const QString& authUser);

varrow::UaSettings laneUaSettings(const AppConfig& config, const LaneCredentials& credentials);

}  // namespace tolvane

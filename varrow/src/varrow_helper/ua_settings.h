#pragma once

// What the telephony engine gives the facade for one account. The facade turns it into the user agent's
// checked configuration; fields the stack keeps fixed are listed for completeness and have no effect.

#include "varrow/config/settings.h"
#include "varrow/transports/varrow_web_socket.h"

#include <QString>
#include <QVariantList>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varrow {

enum class IceTransportPolicy { ALL };
QString toString(TransportType type);
QString toString(IceTransportPolicy policy);
QString toString(DtmfMode mode);

struct RegisterParams {
  std::vector<std::string> extraHeaders;
  std::map<std::string, std::string> extraContactUriParams;
};

struct UaSettings {
  WebSocketSettings webSocketSettings;
  std::optional<std::int64_t> registerExpires;
  RegisterParams registerParams;
  std::optional<std::string> uri;
  // Required for the WS transport: there is no built-in server.
  std::optional<std::string> webSocketUrl;
  std::optional<std::string> authorizationUser;
  std::optional<std::string> password;
  std::optional<std::string> displayName;
  std::optional<std::string> instanceId;
  std::optional<std::string> contactUri;
  std::optional<TransportType> transportType;
  DtmfMode dtmfMode = DtmfMode::INFO;       // fixed at INFO
  bool sessionTimers = true;                // fixed at true
  std::int64_t iceGatheringTimeout = 500;   // fixed at 500
  std::int64_t maxReconnectionInterval = 30;
  std::int64_t minReconnectionInterval = 2;  // fixed at 2
  // Maps with "urls", "username", "credential"; none by default (there is no built-in STUN server).
  QVariantList iceServers;
  std::optional<IceTransportPolicy> iceTransportPolicy;  // not read: calls always use "all"
  int iceCandidatePoolSize = 0;
  std::string sessionTimersRefreshMethod = "UPDATE";

  SipMethod sessionTimersRefreshMethodEnum() const;
  // For log lines: every field but the password (shown as set or not).
  QString toString() const;
};

}  // namespace varrow

#pragma once

// What the telephony engine gives the helper facade for one account: the record the facade turns into the
// user agent's settings and its one WebSocket.

#include "varrow/config/settings.h"
#include "varrow/transports/varrow_web_socket.h"

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varrow {

enum class IceTransportPolicy { ALL };

struct RegisterParams {
  std::vector<std::string> extraHeaders;
  std::map<std::string, std::string> extraContactUriParams;
};

// One ICE server of the calls' peer connections ("urls", "username", "credential").
struct IceServer {
  QString urls;
  QString username;
  QString credential;
  bool operator==(const IceServer&) const = default;
};

struct UaSettings {
  WebSocketSettings webSocketSettings;
  // Above 0 replaces the default lifetime of 600 s; the registrar may still grant or demand another.
  std::optional<std::int64_t> registerExpires;
  RegisterParams registerParams;
  std::optional<std::string> uri;
  // Required: there is no built-in server.
  std::optional<QString> webSocketUrl;
  std::optional<std::string> authorizationUser;
  std::optional<std::string> password;
  std::optional<std::string> displayName;
  std::optional<std::string> instanceId;
  std::optional<std::string> contactUri;
  std::optional<TransportType> transportType;
  // Seconds; the shortest wait is fixed at 2 s.
  std::int64_t maxReconnectionInterval = 30;
  // Required for calls: there is no built-in STUN server.
  std::vector<IceServer> iceServers;
  std::optional<IceTransportPolicy> iceTransportPolicy;
};

}  // namespace varrow

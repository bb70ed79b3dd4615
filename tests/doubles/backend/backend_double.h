#pragma once

// Starts the backend double (server.py under /usr/bin/python3) for one test and drives its control API.
// The double stops when this object is destroyed (its standard input closes).

#include "core/config/app_config.h"
#include "models/base_response_model.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tolvane::test {

class BackendDouble {
 public:
  // `extraArguments` go to server.py (for example {"--ping-interval", "0.3"}).
  explicit BackendDouble(const QStringList& extraArguments = {});
  ~BackendDouble();

  // False when the double did not start; `error()` says why.
  bool ok() const { return ok_; }
  const QString& error() const { return error_; }

  QString backendOrigin() const { return text("backend_origin"); }
  QString meetingsOrigin() const { return text("meetings_origin"); }
  QString wrongNameOrigin() const { return text("wrong_name_origin"); }
  QString untrustedOrigin() const { return text("untrusted_origin"); }
  QString silentOrigin() const { return text("silent_origin"); }
  QString caPath() const { return text("ca"); }

  // A configuration pointing at the double and trusting its CA.
  AppConfig config() const;

  // Scripts the next reply (or replies) of a route; see tests/doubles/backend/README.md for the fields.
  void script(const Json& spec);
  void clearScripts();
  // Every request the double received, oldest first.
  Json requests();
  // The requests received on `path` (exact), oldest first.
  Json requestsTo(const QString& path);
  void clearRequests();
  // Gives a fixture account another API token.
  void setToken(int userId, const QString& token);
  // Gives a fixture account the SIP extension and password a SIP server of the test knows.
  void setSoftphone(int userId, const QString& extensionRoute, const QString& password);
  // Drops every connection of the main port and listens again after `downMs`.
  void restart(int downMs = 0);

  // Realtime socket: connected clients, events sent to a user's connections, cutting connections.
  Json socketClients() { return control("GET", QStringLiteral("/socket/clients")); }
  Json socketEvents() { return control("GET", QStringLiteral("/socket/events")); }
  void socketEmit(int userId, const QString& event, const Json& data, int count = 1);
  void socketDrop(std::optional<int> userId = std::nullopt);

  // Any control call: `method` "GET", "POST" or "DELETE", `path` under the control address.
  Json control(const QByteArray& method, const QString& path, const Json& body = nullptr);

 private:
  QString text(const char* key) const;

  QTemporaryDir stateDir_;
  QProcess process_;
  Json info_;
  bool ok_ = false;
  QString error_;
};

}  // namespace tolvane::test

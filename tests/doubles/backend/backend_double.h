#pragma once

// A fresh backend double for one test case, and its control API. Doubles come from a hub (server.py under
// /usr/bin/python3): the one the CTest run started for all its cases (fixture.py), or else one this program
// starts on first use and keeps until it exits. The double is closed when this object is destroyed.

#include "core/config/app_config.h"
#include "models/base_response_model.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane::test {

class BackendDouble {
 public:
  // `settings`: the realtime socket's "ping_interval" and "ping_timeout" in seconds (25 and 20 by default).
  explicit BackendDouble(const Json& settings = Json::object());
  ~BackendDouble();
  BackendDouble(const BackendDouble&) = delete;
  BackendDouble& operator=(const BackendDouble&) = delete;

  // False when the double did not start; `error()` says why.
  bool ok() const { return ok_; }
  const QString& error() const { return error_; }

  QString backendOrigin() const { return text("backend_origin"); }
  QString meetingsOrigin() const { return text("meetings_origin"); }
  // The same server under a dotted name its certificate holds (web pages); nothing resolves the name.
  QString pagesOrigin() const { return text("pages_origin"); }
  QString wrongNameOrigin() const { return text("wrong_name_origin"); }
  QString untrustedOrigin() const { return text("untrusted_origin"); }
  QString silentOrigin() const { return text("silent_origin"); }
  QString caPath() const { return text("ca"); }

  // A configuration pointing at the double and trusting its CA.
  AppConfig config() const;

  // Scripts the next reply (or replies) of a route; see tests/doubles/backend/README.md for the fields.
  void script(const Json& spec);
  void clearScripts();
  // Every request the double received, oldest first (valid until the next call).
  const Json& requests();
  // The requests received on `path` (exact), oldest first.
  Json requestsTo(const QString& path);
  void clearRequests();
  // The double refuses every request that is not in its route's form and notes what differed; the case
  // fails for each one still noted when the double closes. This takes them (oldest first), for a case that
  // sends such requests on purpose.
  QStringList takeRefused();
  // The requests for an organisation's data that carried no token of an account of that organisation.
  Json foreignTokenRequests() { return control("GET", QStringLiteral("/requests/foreign-tokens")); }
  // Gives a fixture account another API token: the old one is refused from now on.
  void setToken(int userId, const QString& token);
  // Gives a fixture account the SIP extension and password a SIP server of the test knows.
  void setSoftphone(int userId, const QString& extensionRoute, const QString& password);
  // Every request with the account's token answers that its billing is suspended (402), until lifted.
  void suspendBilling(int userId, const QString& message = {}, const QString& reason = {});
  void liftBillingSuspension(int userId);
  // Drops every connection of the main port and listens again after `downMs` (the call returns at once).
  void restart(int downMs = 0);
  // Connections the silent origin accepted (and never answers).
  int silentConnections();

  // Realtime socket: connected clients, events sent to a user's connections, cutting connections.
  Json socketClients() { return control("GET", QStringLiteral("/socket/clients")); }
  Json socketEvents() { return control("GET", QStringLiteral("/socket/events")); }
  void socketEmit(int userId, const QString& event, const Json& data, int count = 1);
  void socketDrop(std::optional<int> userId = std::nullopt);

  // Any control call: `method` "GET", "POST" or "DELETE", `path` under the control address.
  Json control(const QByteArray& method, const QString& path, const Json& body = nullptr);

 private:
  QString text(const char* key) const;

  QString hub_;
  Json info_;
  bool ok_ = false;
  QString error_;
  // The request record as last read; its first `settledRequests_` entries had their bodies read by the double
  // and do not change any more, so only the entries after them are fetched again.
  Json requestRecord_ = Json::array();
  size_t settledRequests_ = 0;
};

}  // namespace tolvane::test

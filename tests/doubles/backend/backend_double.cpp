/*
 * Asks a hub over HTTP for a backend double, drives it through JSON control calls and reports to
 * the running test what the double refused. The constructor keeps the hub's reply, and the
 * origins, the certificate path and the control address are looked up in it by key. Most methods
 * are one control call that sends a small JSON body and ignores the answer. Reading the request
 * record is the exception: it keeps a local copy and fetches only the part that can still change.
 * The destructor collects refused requests before it closes the double, because they are read
 * through the double's own control address.
 */
#include "doubles/backend/backend_double.h"

#include "doubles/backend/double_hub.h"
#include "support/blocking_http.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tolvane::test {

BackendDouble::BackendDouble(const Json& settings) {
  hub_ = doubleHub(&error_);
  // The lookup has already filled in the error, and ok() stays false.
  if (hub_.isEmpty()) return;
  info_ = controlCall("POST", hub_ + QStringLiteral("/doubles"), settings);
  if (!info_.is_object()) {
    // The CTest run's hub is gone (the run was cut short, or a case outlived it): this program's own.
    std::fprintf(stderr, "the shared backend double at %s did not answer; starting one for this program\n", qPrintable(hub_));
    hub_ = ownDoubleHub(&error_);
    if (hub_.isEmpty()) return;
    info_ = controlCall("POST", hub_ + QStringLiteral("/doubles"), settings);
  }
  // A reply alone is not enough: it must be an object whose "ready" is true. Anything else is kept
  // in the error text as it came.
  ok_ = info_.is_object() && info_.value("ready", false);
  if (!ok_) error_ = QStringLiteral("the hub made no double: ") + QString::fromStdString(info_.dump());
}

BackendDouble::~BackendDouble() {
  // Without a double there is nothing to read or close.
  if (!ok_) return;
  // No event loop here: the program under test must not act while its double goes.
  const Json taken = Json::parse(blockingHttp("DELETE", text("control") + QStringLiteral("/requests/refused")).toStdString(),
                                 nullptr, false);
  // A reply that is not JSON parses to a discarded value instead of throwing, which matters in a
  // destructor, and this check then skips it. Lines already fetched by takeRefused() were deleted
  // there, so they fail nothing here.
  if (taken.is_array())
    for (const Json& line : taken)
      if (line.is_string()) ADD_FAILURE() << "the backend double " << line.get<std::string>();
  closeDouble(hub_, text("id"));
}

QStringList BackendDouble::takeRefused() {
  QStringList lines;
  const Json taken = control("DELETE", QStringLiteral("/requests/refused"));
  if (taken.is_array())
    for (const Json& line : taken)
      if (line.is_string()) lines << QString::fromStdString(line.get<std::string>());
  return lines;
}

// Gives an empty string for a key that is missing or not a string, so callers need no check of
// their own.
QString BackendDouble::text(const char* key) const {
  auto it = info_.find(key);
  return it != info_.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

AppConfig BackendDouble::config() const {
  AppConfig c;
  c.backendOrigin = backendOrigin();
  c.meetingsOrigin = meetingsOrigin();
  c.mediaOrigin = backendOrigin();
  c.stagingMeetingsHost = QStringLiteral("meet-staging.example.test");
  c.sipWsHost = QStringLiteral("localhost");
  c.extraCaCertificates = caPath();
  return c;
}

Json BackendDouble::control(const QByteArray& method, const QString& path, const Json& body) {
  return controlCall(method, text("control") + path, body);
}

void BackendDouble::script(const Json& spec) { control("POST", QStringLiteral("/script"), spec); }
void BackendDouble::clearScripts() { control("DELETE", QStringLiteral("/script")); }
// Brings the local record up to date. With five entries of which three are settled, it asks for
// those from 3 on, cuts the record back to three and appends what came, so entries 3 and 4 are
// replaced by their newer form and not doubled.
const Json& BackendDouble::requests() {
  const auto fetch = [this] {
    return control("GET", QStringLiteral("/requests?from=") + QString::number(settledRequests_));
  };
  Json fresh = fetch();
  if (fresh.is_object() && fresh.value("total", size_t(0)) < settledRequests_) {
    // Cleared behind this reader's back: read it whole again.
    requestRecord_ = Json::array();
    settledRequests_ = 0;
    fresh = fetch();
  }
  const auto entries = fresh.find("entries");
  // Without a list of entries the reply itself becomes the record, so a test can see what came
  // back. The count goes to 0 so that the next call reads from the start.
  if (!fresh.is_object() || entries == fresh.end() || !entries->is_array()) {
    requestRecord_ = fresh;
    settledRequests_ = 0;
    return requestRecord_;
  }
  // The last call may have left a reply here that is not an array; the count is 0 then, so
  // starting empty loses nothing.
  if (!requestRecord_.is_array()) requestRecord_ = Json::array();
  requestRecord_.erase(requestRecord_.begin() + std::ptrdiff_t(settledRequests_), requestRecord_.end());
  for (Json& entry : *entries) requestRecord_.push_back(std::move(entry));
  // Stops at the first entry whose body is not yet read, even if later ones are, because only an
  // unbroken run from the start can be skipped by number.
  while (settledRequests_ < requestRecord_.size() && requestRecord_[settledRequests_].value("body_read", false))
    ++settledRequests_;
  return requestRecord_;
}

void BackendDouble::clearRequests() {
  control("DELETE", QStringLiteral("/requests"));
  // The local copy is emptied with the double's, so the next read starts again from entry 0.
  requestRecord_ = Json::array();
  settledRequests_ = 0;
}

// Returns copies, so the result stays valid when a later call changes the record.
Json BackendDouble::requestsTo(const QString& path) {
  Json matching = Json::array();
  for (const Json& r : requests())
    if (r.value("path", "") == path.toStdString()) matching.push_back(r);
  return matching;
}

void BackendDouble::setToken(int userId, const QString& token) {
  control("POST", QStringLiteral("/accounts/token"), {{"user_id", userId}, {"token", token.toStdString()}});
}

void BackendDouble::setSoftphone(int userId, const QString& extensionRoute, const QString& password) {
  control("POST", QStringLiteral("/accounts/softphone"),
          {{"user_id", userId},
           {"extension_route", extensionRoute.toStdString()},
           {"softphone_password", password.toStdString()}});
}

void BackendDouble::suspendBilling(int userId, const QString& message, const QString& reason) {
  control("POST", QStringLiteral("/accounts/billing"),
          {{"user_id", userId}, {"message", message.toStdString()}, {"reason", reason.toStdString()}});
}

// Uses the same route as the suspension; "suspended" set to false is what tells the two apart.
void BackendDouble::liftBillingSuspension(int userId) {
  control("POST", QStringLiteral("/accounts/billing"), {{"user_id", userId}, {"suspended", false}});
}

void BackendDouble::socketEmit(int userId, const QString& event, const Json& data, int count) {
  control("POST", QStringLiteral("/socket/emit"),
          {{"user_id", userId}, {"event", event.toStdString()}, {"data", data}, {"count", count}});
}

void BackendDouble::socketDrop(std::optional<int> userId) {
  // Without a user the body is an empty object, which names nobody and so does not limit the drop
  // to one user.
  control("POST", QStringLiteral("/socket/drop"), userId ? Json{{"user_id", *userId}} : Json::object());
}

void BackendDouble::restart(int downMs) { control("POST", QStringLiteral("/restart"), {{"down_ms", downMs}}); }

int BackendDouble::silentConnections() {
  const Json reply = control("GET", QStringLiteral("/silent/peers"));
  return reply.is_object() ? reply.value("count", 0) : 0;
}

}  // namespace tolvane::test

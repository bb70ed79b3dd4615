#pragma once

// The one REST client of the application, for the backend and the meetings endpoint. It puts the right
// account's bearer token on each request, turns every failure into a DataException with a user text, and
// reacts to a refused token (the owner is signed out) and to a billing suspension (see api_hooks.h).

#include "core/config/app_config.h"
#include "data_sources/api_error.h"
#include "models/base_response_model.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QNetworkAccessManager;
class QNetworkRequest;

namespace tolvane {

struct ApiTimeouts {
  qint64 connectMs = 60'000;
  qint64 sendMs = 60'000;
  qint64 receiveMs = 60'000;
  qint64 bytesReceiveMs = 120'000;  // receive time-out of getBytes
};

// Per-request options; nothing here is sent to the server as such.
struct ApiRequestOptions {
  // No Authorization header, and a refusal neither signs anybody out nor counts as a billing suspension.
  bool skipAuth = false;
  // When not empty: act for another signed-in account with its token.
  QString authTokenOverride;
  // Replace the client's send and receive time-outs for this request.
  std::optional<qint64> sendTimeoutMs;
  std::optional<qint64> receiveTimeoutMs;
  // When set: the request ends as cancelled once this object is destroyed (and is not sent when that happens
  // while the token is looked up), so work that a controller started does not outlive the controller.
  QPointer<QObject> boundTo;
  // Extra request headers, sent as given (a value with a line break is not sent).
  std::map<QByteArray, QByteArray> headers;
  // Refusals the caller expects as an answer (a join as host that the server refuses to a guest): logged as
  // debug lines, not as errors. They are failures all the same.
  QList<int> expectedStatuses;
};

// A multipart/form-data body. File parts are streamed from disk when the request is sent.
class ApiMultipartForm {
 public:
  struct Part {
    QString name;
    QString fileName;     // empty for a plain field
    QString contentType;  // empty for a plain field
    QString path;         // a file part read from disk
    QByteArray bytes;     // a plain field's value, or a file part held in memory
  };

  void addField(const QString& name, const QString& value);
  void addFile(const QString& name, const QString& path, const QString& fileName, const QString& contentType);
  void addFileBytes(const QString& name, const QByteArray& bytes, const QString& fileName, const QString& contentType);
  const std::vector<Part>& parts() const { return parts_; }

 private:
  std::vector<Part> parts_;
};

using ApiBody = std::variant<std::monostate, Json, ApiMultipartForm>;
using ApiProgress = std::function<void(qint64 sent, qint64 total)>;

struct ApiResponse {
  std::optional<int> code;
  Json json;  // the decoded JSON body, a JSON string holding a non-JSON body, or null without a body
};

struct ApiBytesResponse {
  QByteArray bytes;
  std::optional<int> code;
  std::map<QString, QStringList> headers;  // names in lower case
};

class ApiDatasource {
 public:
  // The process-wide client on AppConfig::current() (created on first use, never destroyed).
  static ApiDatasource& instance();

  explicit ApiDatasource(const AppConfig& config = AppConfig::current(), ApiTimeouts timeouts = {});
  ~ApiDatasource();
  ApiDatasource(const ApiDatasource&) = delete;
  ApiDatasource& operator=(const ApiDatasource&) = delete;

  // Query parameters: a JSON object; texts as they are, numbers and booleans in their JSON form, lists as
  // one pair per element, objects as their JSON text.
  QCoro::Task<ApiResponse> get(QString path, ApiRequestOptions options = {}, Json queryParameters = {});
  QCoro::Task<ApiResponse> post(QString path, ApiBody data = {}, ApiProgress onSendProgress = {},
                                ApiRequestOptions options = {}, Json queryParameters = {});
  QCoro::Task<ApiResponse> patch(QString path, Json body);
  QCoro::Task<ApiResponse> put(QString path, Json body);
  QCoro::Task<ApiResponse> deleteRequest(QString path);
  QCoro::Task<ApiBytesResponse> getBytes(QString path);

  const QString& baseUrl() const { return baseUrl_; }
  // Requests started and not yet ended (waiting for their token or their answer). Their callers stay
  // suspended until then.
  int requestsInFlight() const { return *inFlight_; }
  // For the process's exit: the requests under way are aborted, and those that would be sent from now on
  // end as cancelled without being sent, so that no caller is still suspended when the event loop ends (it
  // would never be resumed, and what it holds would never be freed).
  void closeForExit();

 private:
  struct Exchange;
  struct Outcome;
  // Shared with each running request, which may outlive the client.
  std::shared_ptr<int> inFlight_ = std::make_shared<int>(0);
  bool closed_ = false;

  QCoro::Task<Outcome> run(QByteArray verb, QString path, ApiBody body, ApiRequestOptions options, Json query,
                           ApiProgress progress, bool rawBytes);
  // The Authorization header value; empty when the request goes without one.
  QCoro::Task<QString> authorizationFor(const QUrl& url, const ApiRequestOptions& options);
  QCoro::Task<ApiResponse> call(QByteArray verb, QString path, ApiBody body, ApiProgress progress,
                                ApiRequestOptions options, Json query);
  QCoro::Task<> onFailure(const Outcome& outcome, const ApiRequestOptions& options, const Json* body);
  bool carriesToken(const QUrl& url) const;
  bool isMeetingsRequest(const QUrl& url) const;
  std::optional<QString> organizationOf(const QUrl& url) const;
  QUrl resolve(const QString& path, const Json& query) const;
  const QSslConfiguration& tls();

  AppConfig config_;
  ApiTimeouts timeouts_;
  QString baseUrl_;
  QUrl backendApi_;
  QUrl meetingsApi_;
  // Made with the first request: the program composes this client (through the call manager) before its first
  // frame, and asking for the default configuration loads the TLS backend and its libraries.
  std::optional<QSslConfiguration> tls_;
  std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace tolvane

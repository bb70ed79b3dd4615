/*
 * Talks to the backend about call records and publishes the list in callRecords, which callers
 * observe instead of receiving a return value. A refresh checks the permission, requests the list
 * filtered by user, falls back to the unfiltered list when the server fails, and parses either
 * answer the same way. The answered-call report and the caller-id choice are posts whose replies
 * are not read. Each operation catches exceptions around its requests, so a failure ends in a log
 * line, in lastRefreshError_ or in silence, not at the awaiting caller.
 */
#include "services/sip/cdr_service.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_error.h"
#include "data_sources/api_datasource.h"
#include "models/role_permissions.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"

namespace tolvane {
namespace {

// Logs the body in pieces of 1000 characters: a text of 2500 becomes three entries of 1000, 1000
// and 500.
void printResponse(const Json& body) {
  const QString text = QStringLiteral("[CDR] response: ") + QString::fromStdString(body.dump());
  for (qsizetype at = 0; at < text.size(); at += 1000) logDebug(text.mid(at, 1000));
}

}  // namespace

CdrService::CdrService() : CdrService(ApiDatasource::instance()) {}
CdrService::CdrService(ApiDatasource& api) : api_(api) {}

CdrService& CdrService::instance() { return Registry::instance().service<CdrService>(); }

QCoro::Task<> CdrService::refreshCdr() {
  // Cleared before the permission check, so a refresh without the permission leaves an empty list
  // and no error.
  lastRefreshError_.clear();
  if (!userHasPermission(QStringLiteral("cdr.read"))) {
    callRecords.set({});
    co_return;
  }
  logInfo(QStringLiteral("[CDR] Refreshing call logs..."));
  const std::optional<UserModel> user = AuthService::instance().user.value();
  const std::optional<qint64> userId = user ? std::optional<qint64>(user->id) : std::nullopt;
  const QString path = ApiConstants::cdr();
  try {
    // User 7 gives "eq:7"; with nobody signed in the filter is "eq:null".
    const Json filter{{"filter[user_id]", "eq:" + (userId ? std::to_string(*userId) : std::string("null"))}};
    const ApiRequestOptions plain;
    // Still empty after a server error, which is what starts the second request below. The retry
    // cannot sit in the catch block, because C++ does not allow co_await in a handler.
    std::optional<ApiResponse> response;
    try {
      response = co_await api_.get(path, plain, filter);
    } catch (const DataException& e) {
      // A server that fails on the filter still gives the list; the records are filtered here instead. A
      // refused token, a missing permission, a bad request or a time-out would fail the same way again.
      if (!isServerError(e)) throw;
    }
    if (!response) response = co_await api_.get(path);
    printResponse(response->json);
    const Json& body = response->json;
    if (body.is_object() && body.contains("data") && body["data"].is_array()) {
      // The user id goes along because the fallback answer was not filtered by the server.
      callRecords.set(CdrModel::listFromJson(body["data"], userId));
      logInfo(QStringLiteral("[CDR] Loaded %1 call records").arg(callRecords.value().size()));
    } else {
      logWarning(QStringLiteral("[CDR] No call data received from API"), {.showStack = false});
    }
  } catch (const std::exception& e) {
    logError(QStringLiteral("[CDR] Error fetching call logs"), {.error = describeException(e), .showStack = false});
    lastRefreshError_ = describeException(e);
  }
}

QCoro::Task<> CdrService::notifyCallAnswered(qint64 accountUserId, QString callId) {
  callId = callId.trimmed();
  if (callId.isEmpty()) {
    logWarning(QStringLiteral("[CDR] notifyCallAnswered skipped: empty call_id"), {.showStack = false});
    co_return;
  }
  // The call may belong to another account than the signed-in one, so that account's own session
  // is looked up first.
  std::optional<UserModel> account = AccountSessionService::instance().session(accountUserId);
  if (!account) account = AuthService::instance().user.value();
  // The id becomes part of the path below, so a value under 1 stops here.
  if (!account || account->organizationId < 1) {
    logWarning(QStringLiteral("[CDR] notifyCallAnswered skipped: missing organizationId"), {.showStack = false});
    co_return;
  }
  try {
    const QString pushToken = co_await AuthService::instance().ensureDevicePushToken();
    logInfo(QStringLiteral("[CDR] notifyCallAnswered callId=%1 accountUserId=%2").arg(callId).arg(accountUserId));
    Json body = Json::object();
    body["fcm_token"] = pushToken.toStdString();
    body["call_id"] = callId.toStdString();
    body["account_user_id"] = accountUserId;
    ApiRequestOptions options;
    // The token comes from the same account as the organization in the path, whoever is signed in.
    options.authTokenOverride = account->apiToken;
    const QString path = QStringLiteral("/organization/%1/call/answered").arg(account->organizationId);
    const ApiBody payload = body;
    const ApiProgress noProgress;
    co_await api_.post(path, payload, noProgress, options);
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CDR] notifyCallAnswered failed: ") + describeException(e), {.showStack = false});
  }
}

QCoro::Task<> CdrService::selectDid(DidModel did) {
  try {
    // With nobody signed in the payload carries a null user, and the DID is posted all the same.
    const std::optional<UserModel> user = AuthService::instance().user.value();
    // The record's form without its API token and SIP password: a webhook receiver has no use for them.
    const Json body{{"event", "did.selected"},
                    {"payload", {{"user", user ? user->toJsonWithoutSecrets() : Json(nullptr)}, {"did", did.toJson()}}}};
    const QString path = ApiConstants::didWebhook();
    const ApiBody payload = body;
    co_await api_.post(path, payload);
  } catch (const std::exception&) {
  }
}

}  // namespace tolvane

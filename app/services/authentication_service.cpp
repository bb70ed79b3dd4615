#include "services/authentication_service.h"

#include "cache/cache_repository.h"
#include "core/clock.h"
#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "core/utils/timezone_utils.h"
#include "data_sources/api_datasource.h"
#include "data_sources/api_hooks.h"
#include "models/json_read.h"
#include "services/auth_replies.h"
#include "services/account_session_service.h"
#include "services/session_neighbours.h"

#include <exception>

namespace tolvane {
namespace {

const QString kLogin = QStringLiteral("/auth/login");
const QString kMe = QStringLiteral("/auth/me");
const QString kProfile = QStringLiteral("/auth/profile");
const QString kForgot = QStringLiteral("/auth/forgot-password");
const QString kChangePassword = QStringLiteral("/auth/change-password");
const QString kAccount = QStringLiteral("/auth/account");
const QString kSelectOffice = QStringLiteral("/auth/select-office");

DataException failure(const char* key, int code = -1) { return DataException(translate(QString::fromUtf8(key)), code); }

bool sameSoftphoneCredentials(const UserModel& a, const UserModel& b) {
  const QString codeA = a.organization ? a.organization->code : QString();
  const QString codeB = b.organization ? b.organization->code : QString();
  return codeA == codeB && a.extensionRoute == b.extensionRoute && a.softphonePassword == b.softphonePassword;
}

}  // namespace

AuthService& AuthService::instance() { return Registry::instance().service<AuthService>(); }

AuthService::AuthService() : AuthService(nullptr, nullptr, nullptr) {}

AuthService::AuthService(ApiDatasource* api, CacheRepository* repository, AccountSessionService* sessions)
    : api_(api), repository_(repository), sessions_(sessions), signOut_(*this) {
  try {
    user.set(this->sessions().activeUser());
  } catch (const DataException& e) {
    logError(QStringLiteral("Error loading user: ") + e.message(), {.showStack = false});
  }
}

void AuthService::forgetActiveUser() { user.set(std::nullopt); }

ApiDatasource& AuthService::api() const { return api_ ? *api_ : ApiDatasource::instance(); }
CacheRepository& AuthService::repository() const { return repository_ ? *repository_ : CacheRepository::instance(); }
AccountSessionService& AuthService::sessions() const {
  return sessions_ ? *sessions_ : AccountSessionService::instance();
}

// ---- sign-in

QCoro::Task<UserModel> AuthService::login(QString email, QString password) {
  const Json body{{"email", email.toStdString()}, {"password", password.toStdString()}, {"persist_token", true}};
  ApiRequestOptions options;
  options.skipAuth = true;
  const ApiBody payload = body;
  const ApiResponse reply = co_await api().post(kLogin, payload, {}, options);
  logDebug(QStringLiteral("[Login API] POST ") + kLogin + QStringLiteral(" raw response:\n") +
           QString::fromStdString(withoutCredentials(reply.json).dump(2)));
  const UserModel account = readLoginReply(reply.json);

  // The screens hear of the new account only once its session is stored and active: whatever they ask for
  // on hearing it must go out with its token, not the previous account's (or none).
  co_await repository().setUser(account);
  co_await repository().setApiToken(account.apiToken);
  co_await sessions().addOrUpdateSession(account);
  co_await sessions().setActiveUser(account.id);
  user.set(sessions().activeUser());

  // A profile that cannot be read fails the sign-in (the screen says "Login failed"); the session stored
  // above stays, as the next start's own profile read decides about it.
  co_await getMyProfile();
  setTimezoneDisplayOverride(std::nullopt);
  co_await syncProfileTimezoneFromDevice();
  try {
    const QString online = QStringLiteral("online");
    co_await updateAgentState(online);
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[AuthService] Could not set agent_state=online after login: ") + describeException(e));
  }
  RealtimeLines::current().syncWithAccountSessions();
  co_await SipLaneControl::current().registerAll();
  co_return user.value().value_or(account);
}

QCoro::Task<QString> AuthService::forgotPassword(QString email) {
  const Json body{{"email", email.toStdString()}};
  ApiRequestOptions options;
  options.skipAuth = true;
  const ApiBody payload = body;
  const ApiResponse reply = co_await api().post(kForgot, payload, {}, options);
  if (!reply.json.is_object()) throw failure("Could not get the correct response");
  const auto envelope = BaseResponseModel<Json>::fromJson(reply.json, [](const Json& j) { return j; });
  const QString message = envelope.message.trimmed();
  if (envelope.success) co_return message.isEmpty() ? translate(QStringLiteral("passwordResetLinkSent")) : message;
  throw DataException(message.isEmpty() ? translate(QStringLiteral("Something went wrong")) : message,
                      reply.code.value_or(-1));
}

QCoro::Task<> AuthService::changePassword(QString currentPassword, QString newPassword) {
  const ApiBody payload = Json{{"current_password", currentPassword.toStdString()},
                               {"new_password", newPassword.toStdString()}};
  co_await api().post(kChangePassword, payload);
}

QCoro::Task<> AuthService::deleteOwnAccount() {
  const ApiResponse reply = co_await api().deleteRequest(kAccount);
  // Only a 200 that does not say otherwise is a deletion; any other accepted status (a 204, for one) is not
  // taken for one.
  const Json* success = json::find(reply.json, "success");
  QString text;
  if (success && success->is_boolean() && !success->get<bool>()) {
    const Json* message = json::find(reply.json, "message");
    text = message && message->is_string() ? QString::fromStdString(message->get<std::string>()).trimmed() : QString();
    if (text.isEmpty()) text = translate(QStringLiteral("Something went wrong"));
  } else if (reply.code == 200) {
    co_return;
  } else {
    text = translate(QStringLiteral("Something went wrong"));
  }
  // The exception writes its text to the log as it is made.
  throw DataException(text, reply.code.value_or(-1));
}

// ---- sign-out

void AuthService::beginUnauthorizedRedirectSuppression() { unauthorizedRedirectSuppressed = true; }

void AuthService::endUnauthorizedRedirectSuppression() {
  // Cleared after the same drawn frame that a redirect check of the REST client waits for, and after that
  // check: one scheduled during the sign-out still sees the flag set.
  auto clear = [this] { unauthorizedRedirectSuppressed = false; };
  if (auto* navigation = apiNavigation()) {
    navigation->afterNextFrame(clear);
  } else {
    singleShot(0, this, clear);
  }
}

QCoro::Task<QString> AuthService::ensureDevicePushToken() {
  // A copy: the task's promise moves from whatever non-const value it is handed, which would empty the member.
  const QString token = devicePushToken;
  co_return token;
}

// ---- profile

QCoro::Task<UserModel> AuthService::readProfileReply(Json body, std::optional<QString> token) {
  const auto envelope = BaseResponseModel<UserModel>::fromJson(body, UserModel::fromJson);
  if (!envelope.data) throw failure("Could not get the correct response");
  UserModel reply = *envelope.data;
  if (token) reply.apiToken = *token;
  co_return reply;
}

QCoro::Task<UserModel> AuthService::getMyProfile(QPointer<QObject> boundTo) {
  const std::optional<UserModel> before = user.value();
  const std::optional<qint64> notedId = before ? std::optional<qint64>(before->id) : std::nullopt;
  const std::optional<QString> notedToken = before ? std::optional<QString>(before->apiToken) : std::nullopt;
  ApiRequestOptions options;
  options.boundTo = boundTo;
  // Asked with the noted account's own token: during a switch the sessions' active account changes before
  // this user does, and the active token would bring the next account's profile back under this one's
  // token, stored into that account's session.
  if (notedToken && !notedToken->isEmpty()) options.authTokenOverride = *notedToken;
  const ApiResponse response = co_await api().get(kMe, options);
  const UserModel reply = co_await readProfileReply(response.json, notedToken);
  if (notedId && reply.id != *notedId) {
    logWarning(QStringLiteral("[AuthService] A profile reply for another account was not kept"));
    co_return reply;
  }

  const auto now = user.value();
  const std::optional<qint64> currentId = now ? std::optional<qint64>(now->id) : std::nullopt;
  // The active account changed while the request ran: this reply belongs to another account.
  if (currentId != notedId) co_return reply;
  // An account signed out while its profile was on its way (a refused token, the user's own sign-out) stays
  // out: the reply must not store its session, and its token with it, again.
  if (notedId && !isStillSignedIn(*notedId)) co_return reply;

  const UserModel merged = mergeProfile(reply, now);
  user.set(merged);
  QStringList pairs;
  const Json plain = merged.toJsonWithoutSecrets();
  for (auto it = plain.begin(); it != plain.end(); ++it) {
    pairs << QString::fromStdString(it.key()) + QStringLiteral(": ") + QString::fromStdString(it.value().dump());
  }
  logInfo(QStringLiteral("user log: ") + pairs.join(QStringLiteral(", ")));
  co_await sessions().addOrUpdateSession(merged);
  co_await sessions().mirrorActiveToLegacyCache();
  if (now && !sameSoftphoneCredentials(*now, merged)) {
    // A SIP password changed at the service (or the extension moved): the lane would go on failing with
    // the stored one until the next sign-in.
    logInfo(QStringLiteral("[AuthService] softphone credentials changed for account=") + QString::number(merged.id));
    co_await SipLaneControl::current().syncLanes();
    co_await SipLaneControl::current().registerAll();
  }
  co_return merged;
}

bool AuthService::hasValidOrganizationId() const { return user.value() && user.value()->organizationId >= 1; }

QCoro::Task<bool> AuthService::ensureValidOrganizationId() {
  if (hasValidOrganizationId()) co_return true;
  if (!user.value()) co_return false;
  try {
    co_await getMyProfile();
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[AuthService] ensureValidOrganizationId profile refresh failed: ") + describeException(e));
  }
  co_return hasValidOrganizationId();
}

QCoro::Task<> AuthService::syncProfileTimezoneFromDevice() {
  const auto device = deviceTimezoneName();
  if (!device || !user.value()) co_return;
  if (user.value()->timezone.trimmed() == *device) co_return;
  const qint64 accountId = user.value()->id;
  try {
    const Json body{{"timezone", device->toStdString()}};
    co_await api().patch(kProfile, body);
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[AuthService] Could not sync device timezone to profile: ") + describeException(e));
    co_return;
  }
  // The profile is read back: the server may have normalised the zone or changed more with it.
  if (!user.value() || user.value()->id != accountId) co_return;
  try {
    co_await getMyProfile();
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[AuthService] Could not sync device timezone to profile: ") + describeException(e));
  }
}

bool AuthService::isStillSignedIn(qint64 accountId) const {
  return sessions().session(accountId).has_value() && !logoutInProgress.contains(accountId);
}

void AuthService::syncUserFromActiveSession() { user.set(sessions().activeUser()); }

QCoro::Task<std::optional<UserModel>> AuthService::refreshSoftphoneCredentialsForAccount(qint64 accountId) {
  const auto session = sessions().session(accountId);
  if (!session || session->apiToken.isEmpty()) co_return std::nullopt;
  ApiRequestOptions options;
  options.authTokenOverride = session->apiToken;
  const Json noQuery;
  const ApiResponse response = co_await api().get(kMe, options, noQuery);
  const std::optional<QString> token = session->apiToken;
  const UserModel reply = co_await readProfileReply(response.json, token);
  if (!isStillSignedIn(accountId)) co_return std::nullopt;
  const UserModel merged = mergeProfile(reply, sessions().session(accountId));
  co_await sessions().addOrUpdateSession(merged);
  if (sessions().activeUserIdValue() == accountId) {
    user.set(merged);
    co_await sessions().mirrorActiveToLegacyCache();
  }
  co_await SipLaneControl::current().syncLanes();
  logInfo(QStringLiteral("[AuthService] refreshed softphone credentials for account=") + QString::number(accountId));
  co_return merged;
}

QCoro::Task<> AuthService::updateProfile(QString name, QString timezone) {
  const Json body{{"name", name.toStdString()}, {"timezone", timezone.toStdString()}};
  co_await api().patch(kProfile, body);
  co_await getMyProfile();
}

QCoro::Task<> AuthService::updateAgentState(QString state) {
  const Json body{{"agent_state", state.toStdString()}};
  co_await api().patch(kProfile, body);
  co_await getMyProfile();
}

QCoro::Task<> AuthService::setActiveOffice(qint64 officeId) {
  const auto current = user.value();
  if (!current) throw failure("User not found");
  if (current->offices.isEmpty()) throw failure("No offices available");
  const bool known = std::any_of(current->offices.begin(), current->offices.end(),
                                 [&](const OfficeModel& o) { return o.id == officeId; });
  if (!known) throw failure("Office not found");
  // A session that still needs a choice sends whichever office is chosen.
  if (current->activeOfficeId == officeId && !current->needsOfficeSelection) {
    user.refresh();
    co_return;
  }
  const UserModel before = *current;
  try {
    const Json body{{"office_id", officeId}};
    const ApiBody payload = body;
    const ApiResponse reply = co_await api().post(kSelectOffice, payload);
    logDebug(QStringLiteral("[Select Office API] POST ") + kSelectOffice + QStringLiteral(" raw response:\n") +
             QString::fromStdString(withoutCredentials(reply.json).dump(2)));
    const UserModel updated = userAfterSelectOffice(before, officeId, reply.json);
    user.set(updated);
    co_await sessions().addOrUpdateSession(updated);
    co_await sessions().mirrorActiveToLegacyCache();
    if (!updated.apiToken.isEmpty() && updated.apiToken != before.apiToken) {
      co_await repository().setApiToken(updated.apiToken);
    }
    const auto office = updated.activeOffice();
    logInfo(QStringLiteral("[AuthService] office selected via API id=") + QString::number(officeId) +
            QStringLiteral(" (") + (office ? office->name : QString()) + QStringLiteral(")"));
  } catch (const DataException&) {
    user.set(before);
    throw;
  } catch (const std::exception& e) {
    user.set(before);
    logError(QStringLiteral("[AuthService] setActiveOffice failed for id=") + QString::number(officeId),
             {.error = QString::fromUtf8(e.what()), .showStack = false});
    throw failure("Could not switch office");
  }
}

QCoro::Task<> AuthService::switchActiveAccount(qint64 accountId) {
  co_await sessions().setActiveUser(accountId);
  user.set(sessions().activeUser());
  CalendarReminders::current().clear();
  co_await SipLaneControl::current().syncLanes();
  setTimezoneDisplayOverride(std::nullopt);
  co_await syncProfileTimezoneFromDevice();
}

void AccountDataReloader::disposeAccountScopedControllers() {
  CalendarReminders::current().clear();
  TaskbarBadge::current().clear();
  // The account-scoped controllers (home, inbox, contacts, dialer, recordings, profile, contact details,
  // chat room, profile editing, calendar) register with RegistryScope::Account.
  Registry::instance().disposeAccountScoped();
}

}  // namespace tolvane

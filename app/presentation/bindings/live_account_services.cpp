/*
 * Answers the sign-in side's account queries and commands by passing them to the service
 * singletons, fetched again through instance() at each call. Queries build summaries from the
 * sessions as they are at that moment, since nothing is cached here. Commands are coroutines that
 * end when the service's own task ends, so an exception thrown there reaches the caller that
 * awaits them. After sessionsChanged, callers have to query again to see the new state.
 */
#include "presentation/bindings/live_account_services.h"

#include "cache/cache_repository.h"
#include "core/utils/timezone_utils.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/billing_suspension_service.h"

namespace tolvane {

// Each observable's signal is connected straight to sessionsChanged. With this object as the
// receiver, Qt drops both connections when it is destroyed, even if the observables outlive it.
LiveAccountServices::LiveAccountServices(QObject* parent) : AccountServices(parent) {
  AccountSessionService& sessions = AccountSessionService::instance();
  connect(&sessions.sessions, &ObservableBase::changed, this, &AccountServices::sessionsChanged);
  connect(&sessions.activeUserId, &ObservableBase::changed, this, &AccountServices::sessionsChanged);
}

QCoro::Task<> LiveAccountServices::bootstrapFromStorage() {
  // The sign-in service copies its user from the active session, so the sessions must be back from
  // storage before the sync.
  co_await AccountSessionService::instance().bootstrapFromStorage();
  AuthService::instance().syncUserFromActiveSession();
}

QList<AccountSummary> LiveAccountServices::accounts() const {
  QList<AccountSummary> result;
  for (const UserModel& user : AccountSessionService::instance().allSessions()) {
    // The organization is optional and is tested before its name is read; without one the name is
    // a null QString.
    result.append({user.id, user.name, user.email, user.organization ? user.organization->name : QString()});
  }
  return result;
}

std::optional<qint64> LiveAccountServices::activeAccountId() const {
  return AccountSessionService::instance().activeUserIdValue();
}

bool LiveAccountServices::hasValidOrganizationId() const { return AuthService::instance().hasValidOrganizationId(); }

// Both strings are taken by value, so the coroutine frame owns them while the login is suspended;
// references could dangle by then.
QCoro::Task<> LiveAccountServices::login(QString email, QString password) {
  co_await AuthService::instance().login(email, password);
}

QCoro::Task<QString> LiveAccountServices::forgotPassword(QString email) {
  co_return co_await AuthService::instance().forgotPassword(email);
}

QCoro::Task<> LiveAccountServices::getMyProfile() { co_await AuthService::instance().getMyProfile(); }

QCoro::Task<> LiveAccountServices::refreshProfileAndTimezone() {
  co_await AuthService::instance().getMyProfile();
  // Cleared only after the profile has arrived, so a failed fetch leaves the override in place,
  // and before the sync that follows it.
  setTimezoneDisplayOverride(std::nullopt);
  co_await AuthService::instance().syncProfileTimezoneFromDevice();
}

QCoro::Task<> LiveAccountServices::switchActiveAccount(qint64 userId) {
  co_await AuthService::instance().switchActiveAccount(userId);
}

void LiveAccountServices::disposeAccountScopedControllers() { AccountDataReloader::disposeAccountScopedControllers(); }

QCoro::Task<> LiveAccountServices::logoutAccount(qint64 userId, bool callApi) {
  co_await AuthService::instance().logoutAccount(userId, callApi);
}

QCoro::Task<> LiveAccountServices::logoutAllAccounts() { co_await AuthService::instance().logoutAllAccounts(); }

void LiveAccountServices::beginUnauthorizedRedirectSuppression() {
  AuthService::instance().beginUnauthorizedRedirectSuppression();
}

void LiveAccountServices::endUnauthorizedRedirectSuppression() {
  AuthService::instance().endUnauthorizedRedirectSuppression();
}

void LiveAccountServices::clearUnauthorizedRedirectSuppression() {
  AuthService::instance().unauthorizedRedirectSuppressed = false;
}

QCoro::Task<QList<SavedAccount>> LiveAccountServices::savedAccounts() {
  co_return co_await CacheRepository::instance().getSavedAccounts();
}

QCoro::Task<> LiveAccountServices::saveAccount(QString email, QString password) {
  co_await CacheRepository::instance().saveAccount(email, password);
}

QCoro::Task<> LiveAccountServices::removeSavedAccount(QString email) {
  co_await CacheRepository::instance().removeAccount(email);
}

std::optional<SuspensionInfo> LiveAccountServices::currentSuspension() const {
  const auto& held = BillingSuspensionService::instance().current;
  if (!held) return std::nullopt;
  return SuspensionInfo{held->accountUserId, held->message, held->reason};
}

void LiveAccountServices::clearSuspensionFor(std::optional<qint64> accountUserId) {
  // An empty id is passed on unchanged; the service decides what it matches.
  BillingSuspensionService::instance().clearFor(accountUserId);
}

}  // namespace tolvane

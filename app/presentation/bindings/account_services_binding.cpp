/*
 * Puts one process-wide AccountServices object into the registry, whose methods forward to the
 * session, sign-in, cache and suspension singletons. The object keeps no account state: reads go
 * to those singletons at call time, and changes of the session list or of the active id come back
 * out as the one signal sessionsChanged. Installing also sets the API hooks and the provider of
 * the active user, and these two steps run on every call, while the object is registered only when
 * the slot is empty.
 */
#include "presentation/bindings/account_services_binding.h"

#include "cache/cache_repository.h"
#include "core/registry.h"
#include "models/role_permissions.h"
#include "core/utils/timezone_utils.h"
#include "presentation/bindings/account_services.h"
#include "services/account_api_hooks.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/billing_suspension_service.h"
#include "services/session_neighbours.h"

namespace tolvane {
namespace {

class SessionAccountServices : public AccountServices {
 public:
  SessionAccountServices() {
    auto& sessions = AccountSessionService::instance();
    // Both observables feed the same signal, which carries no hint of which one changed, so a
    // listener has to read accounts() and activeAccountId() again.
    watch(&sessions.sessions, this, [this] { Q_EMIT sessionsChanged(); });
    watch(&sessions.activeUserId, this, [this] { Q_EMIT sessionsChanged(); });
  }

  QCoro::Task<> bootstrapFromStorage() override {
    // Restoring has to finish first: the next line takes the sign-in service's user from the
    // active session, which is read from storage here.
    co_await AccountSessionService::instance().bootstrapFromStorage();
    AuthService::instance().syncUserFromActiveSession();
  }
  QList<AccountSummary> accounts() const override {
    QList<AccountSummary> out;
    for (const auto& u : AccountSessionService::instance().allSessions()) {
      // A user without an organization is still listed, with a null QString as the organization
      // name.
      out.append({u.id, u.name, u.email, u.organization ? u.organization->name : QString()});
    }
    return out;
  }
  std::optional<qint64> activeAccountId() const override { return AccountSessionService::instance().activeUserIdValue(); }
  bool hasValidOrganizationId() const override { return AuthService::instance().hasValidOrganizationId(); }

  QCoro::Task<> login(QString email, QString password) override { co_await AuthService::instance().login(email, password); }
  QCoro::Task<QString> forgotPassword(QString email) override { co_return co_await AuthService::instance().forgotPassword(email); }
  QCoro::Task<> getMyProfile() override { co_await AuthService::instance().getMyProfile(); }
  QCoro::Task<> refreshProfileAndTimezone() override {
    auto& auth = AuthService::instance();
    co_await auth.getMyProfile();
    // The override is dropped between the two awaits, once the profile is fetched and before the
    // device's zone is synced. If getMyProfile throws, the exception leaves here and the override
    // stays as it was.
    setTimezoneDisplayOverride(std::nullopt);
    co_await auth.syncProfileTimezoneFromDevice();
  }
  QCoro::Task<> switchActiveAccount(qint64 userId) override { co_await AuthService::instance().switchActiveAccount(userId); }
  void disposeAccountScopedControllers() override { AccountDataReloader::disposeAccountScopedControllers(); }
  QCoro::Task<> logoutAccount(qint64 userId, bool callApi) override {
    const std::optional<qint64> id = userId;
    co_await AuthService::instance().logoutAccount(id, callApi);
  }
  QCoro::Task<> logoutAllAccounts() override { co_await AuthService::instance().logoutAllAccounts(); }
  void beginUnauthorizedRedirectSuppression() override { AuthService::instance().beginUnauthorizedRedirectSuppression(); }
  void endUnauthorizedRedirectSuppression() override { AuthService::instance().endUnauthorizedRedirectSuppression(); }
  void clearUnauthorizedRedirectSuppression() override { AuthService::instance().unauthorizedRedirectSuppressed = false; }

  QCoro::Task<QList<SavedAccount>> savedAccounts() override {
    co_return co_await CacheRepository::instance().getSavedAccounts();
  }
  QCoro::Task<> saveAccount(QString email, QString password) override {
    co_await CacheRepository::instance().saveAccount(email, password);
  }
  QCoro::Task<> removeSavedAccount(QString email) override { co_await CacheRepository::instance().removeAccount(email); }

  std::optional<SuspensionInfo> currentSuspension() const override {
    // An empty optional means that no suspension is held; otherwise a new SuspensionInfo is built
    // from the held account id, message and reason.
    const auto& held = BillingSuspensionService::instance().current;
    if (!held) return std::nullopt;
    return SuspensionInfo{held->accountUserId, held->message, held->reason};
  }
  void clearSuspensionFor(std::optional<qint64> accountUserId) override {
    BillingSuspensionService::instance().clearFor(accountUserId);
  }
  void syncRealtimeLines() override { RealtimeLines::current().syncWithAccountSessions(); }
};

}  // namespace

void installAccountServices() {
  installAccountApiHooks();
  // The permission test of the screens reads the active account's user from the sign-in service.
  setActiveUserProvider([] { return AuthService::instance().user.value(); });
  auto& registry = Registry::instance();
  // An implementation registered earlier is kept, and testing before the new means that a repeated
  // call creates no second object.
  if (!registry.isRegistered<AccountServices>()) {
    registry.put<AccountServices>(new SessionAccountServices, {}, RegistryScope::Process);
  }
}

}  // namespace tolvane

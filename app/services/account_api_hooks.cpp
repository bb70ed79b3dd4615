/*
 * Answers the REST client's account questions from the services that hold the state. The three
 * adapters keep no data of their own: they look up the service instance on each call, so an
 * account switch or a sign-out shows in the next answer. installAccountApiHooks places them in the
 * registry with process scope.
 */
#include "services/account_api_hooks.h"

#include "cache/cache_repository.h"
#include "core/registry.h"
#include "data_sources/api_hooks.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/billing_suspension_service.h"

namespace tolvane {
namespace {

class SessionAccountAccess : public ApiAccountAccess {
 public:
  std::optional<qint64> activeAccountId() const override {
    return AccountSessionService::instance().activeUserIdValue();
  }
  QString activeAccountToken() const override {
    return AccountSessionService::instance().activeApiToken().value_or(QString());
  }
  QCoro::Task<QString> legacyApiToken() override {
    // A failed cache read gives the same empty string as a missing token, so the caller sees one
    // case instead of an exception.
    try {
      const auto token = co_await CacheRepository::instance().getApiToken();
      co_return token.value_or(QString());
    } catch (const std::exception&) {
      co_return QString();
    }
  }
  QString tokenForOrganization(qint64 organizationId) const override {
    const auto& sessions = AccountSessionService::instance();
    const auto active = sessions.activeUser();
    // The active account wins when it belongs to the organization, otherwise the first listed
    // session with a token does. With accounts 7 and 9 both in organization 3 and 9 active, the
    // token of 9 is returned although 7 is listed first.
    if (active && active->organizationId == organizationId && !active->apiToken.isEmpty()) return active->apiToken;
    for (const auto& u : sessions.allSessions()) {
      if (u.organizationId == organizationId && !u.apiToken.isEmpty()) return u.apiToken;
    }
    return {};
  }
  std::optional<qint64> accountIdForToken(const QString& token) const override {
    for (const auto& u : AccountSessionService::instance().allSessions()) {
      // An empty token matches nobody; otherwise it would find a session whose secret could not be
      // read, since that one's token is blank too.
      if (!token.isEmpty() && u.apiToken == token) return u.id;
    }
    return std::nullopt;
  }
  bool hasSessions() const override { return !AccountSessionService::instance().allSessions().isEmpty(); }
  bool needsAccountChoice() const override { return AccountSessionService::instance().needsAccountChoice(); }
  std::optional<qint64> activeOrganizationId() const override {
    const auto& user = AuthService::instance().user.value();
    // This reads the user held by AuthService, not the session list, and an id below 1 counts as
    // no organization.
    if (!user || user->organizationId < 1) return std::nullopt;
    return user->organizationId;
  }
};

class SuspensionHolder : public ApiBillingSuspensionSink {
 public:
  bool holdSuspension(const Json* body, qint64 accountId) override {
    const auto found = BillingSuspensionService::fromResponse(body ? std::optional<Json>(*body) : std::nullopt, accountId);
    // A response without a suspension leaves the one already held in place.
    if (!found) return false;
    BillingSuspensionService::instance().current = found;
    return true;
  }
};

class LocalSignOut : public ApiSignOut {
 public:
  QCoro::Task<> logoutAccountLocally(qint64 accountId) override {
    const std::optional<qint64> id = accountId;
    co_await AuthService::instance().logoutAccount(id, false);
  }
  bool unauthorizedRedirectSuppressed() const override {
    return AuthService::instance().unauthorizedRedirectSuppressed;
  }
  void leftSignedOutAccount() override { AccountDataReloader::disposeAccountScopedControllers(); }
};

}  // namespace

void installAccountApiHooks() {
  auto& registry = Registry::instance();
  // Each interface is checked by itself, so a hook registered earlier is kept and only the absent
  // ones are created.
  if (!registry.isRegistered<ApiAccountAccess>()) {
    registry.put<ApiAccountAccess>(new SessionAccountAccess, {}, RegistryScope::Process);
  }
  if (!registry.isRegistered<ApiBillingSuspensionSink>()) {
    registry.put<ApiBillingSuspensionSink>(new SuspensionHolder, {}, RegistryScope::Process);
  }
  if (!registry.isRegistered<ApiSignOut>()) registry.put<ApiSignOut>(new LocalSignOut, {}, RegistryScope::Process);
}

}  // namespace tolvane

#include "services/session_bridges.h"

#include "cache/cache_repository.h"
#include "core/registry.h"
#include "data_sources/api_hooks.h"
#include "services/account_session_service.h"
#include "services/billing_suspension_service.h"
#include "services/socket_event_ports.h"

namespace tolvane {
namespace {

class SessionApiAccess final : public ApiAccountAccess {
 public:
  std::optional<int> activeAccountId() const override {
    const auto id = sessions().activeUserIdValue();
    return id ? std::optional<int>(static_cast<int>(*id)) : std::nullopt;
  }
  QString activeAccountToken() const override { return sessions().activeApiToken().value_or(QString()); }
  QCoro::Task<QString> legacyApiToken() override {
    co_return (co_await CacheRepository::instance().getApiToken()).value_or(QString());
  }
  std::optional<int> accountIdForToken(const QString& token) const override {
    for (const UserModel& user : sessions().allSessions())
      if (user.apiToken == token) return static_cast<int>(user.id);
    return std::nullopt;
  }
  bool hasSessions() const override { return !sessions().allSessions().isEmpty(); }
  bool needsAccountChoice() const override { return sessions().needsAccountChoice(); }
  // The signed-in user of the interface is the active session's (the sign-in service keeps its copy in step).
  std::optional<int> activeOrganizationId() const override {
    const auto user = sessions().activeUser();
    return user ? std::optional<int>(static_cast<int>(user->organizationId)) : std::nullopt;
  }

 private:
  static AccountSessionService& sessions() { return AccountSessionService::instance(); }
};

class BillingSink final : public ApiBillingSuspensionSink {
 public:
  bool holdSuspension(const Json* body, int accountId) override {
    auto suspension = BillingSuspensionService::fromResponse(body ? std::optional<Json>(*body) : std::nullopt, accountId);
    if (!suspension) return false;
    BillingSuspensionService::instance().current = std::move(suspension);
    return true;
  }
};

class SessionSocketSource final : public SocketSessionSource {
 public:
  std::vector<UserModel> sessionUsers() const override {
    const QList<UserModel> all = AccountSessionService::instance().allSessions();
    return {all.begin(), all.end()};
  }
  std::optional<UserModel> sessionUser(qint64 accountId) const override {
    return AccountSessionService::instance().session(accountId);
  }
  std::optional<qint64> activeUserId() const override { return AccountSessionService::instance().activeUserIdValue(); }
};

template <typename Seam, typename Bridge>
void installIfMissing() {
  Registry& registry = Registry::instance();
  if (!registry.isRegistered<Seam>()) registry.lazyPut<Seam>([] { return new Bridge; }, {}, RegistryScope::Process);
}

}  // namespace

void installSessionBridges() {
  installIfMissing<ApiAccountAccess, SessionApiAccess>();
  installIfMissing<ApiBillingSuspensionSink, BillingSink>();
  installIfMissing<SocketSessionSource, SessionSocketSource>();
}

}  // namespace tolvane

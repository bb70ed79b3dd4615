/*
 * Joins the account services to the REST client, the realtime socket and the sign-in code at
 * start-up. It registers two stateless adapters, one that lets the socket side read the sessions
 * and one that lets session changes open and close realtime lines.
 */
#include "services/session_bridges.h"

#include "core/registry.h"
#include "services/account_api_hooks.h"
#include "services/account_session_service.h"
#include "services/session_neighbours.h"
#include "services/socket_event_ports.h"
#include "services/socket_manager.h"

namespace tolvane {
namespace {

// Each answer is fetched from the account service at the moment of the call, so nothing kept here
// can go stale after an account switch.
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

// Sign-in and sign-out make the realtime lines follow the sessions through this.
class SocketLines final : public RealtimeLines {
 public:
  void syncWithAccountSessions() override { SocketManager::instance().syncWithAccountSessions(); }
  void disconnectAccount(qint64 accountId) override { SocketManager::instance().disconnectAccount(accountId); }
  void disconnectAll() override { SocketManager::instance().disconnectAll(); }
};

}  // namespace

void installSessionBridges() {
  installAccountApiHooks();
  Registry& registry = Registry::instance();
  // Each interface is checked on its own, so a program that has put just one of them still gets
  // the adapter for the other.
  if (!registry.isRegistered<SocketSessionSource>())
    registry.lazyPut<SocketSessionSource>([] { return new SessionSocketSource; }, {}, RegistryScope::Process);
  if (!registry.isRegistered<RealtimeLines>())
    registry.lazyPut<RealtimeLines>([] { return new SocketLines; }, {}, RegistryScope::Process);
}

}  // namespace tolvane

#pragma once

// What the messaging services stand on in a test: the key-value and credential stores in memory, the
// account sessions (with the REST client's account hooks over them and the permission test reading the
// active one), a chat service whose sound player counts, and a tray that records what it is asked to remove.

#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "core/registry.h"
#include "data_sources/api_hooks.h"
#include "models/role_permissions.h"
#include "services/account_api_hooks.h"
#include "services/account_session_service.h"
#include "services/messaging/chat_notification_ports.h"
#include "services/messaging/chat_notification_service.h"
#include "services/messaging/chat_read_api.h"
#include "support/test_environment.h"
#include "support/seam_stand_ins.h"

#include <stdexcept>
#include <vector>

namespace tolvane::test {

struct CountingSoundPlayer : ChatSoundPlayer {
  int* plays;
  bool* fail;
  CountingSoundPlayer(int* p, bool* f) : plays(p), fail(f) {}
  void playChatSound() override {
    if (*fail) throw std::runtime_error("no audio device");
    ++*plays;
  }
};

struct RecordingTray : TrayNotificationCanceller {
  std::vector<qint64> cancelled;
  std::vector<qint64> failing;  // ids whose cancel throws (after being recorded)
  void cancel(qint64 id) override {
    cancelled.push_back(id);
    for (qint64 f : failing)
      if (f == id) throw std::runtime_error("notifications unavailable");
  }
};

// A refused token is only recorded: the real sign-out would take the whole account service stack along.
struct RecordingSignOut : test::StandInSignOut {
  std::vector<qint64> signedOut;
  QCoro::Task<> logoutAccountLocally(qint64 accountId) override {
    signedOut.push_back(accountId);
    co_return;
  }
  bool unauthorizedRedirectSuppressed() const override { return true; }
};

inline UserModel messagingAccount(qint64 id, qint64 org, const char* token, QStringList permissions,
                                  const char* agentState = "online") {
  Json role = {{"id", 1}, {"name", "Agent"}, {"permissions", Json::array()}};
  for (const QString& p : permissions) role["permissions"].push_back(p.toStdString());
  return UserModel::fromJson({{"id", id}, {"organization_id", org}, {"token", token}, {"agent_state", agentState},
                              {"role", role}, {"name", "User " + std::to_string(id)}});
}

inline const QStringList kEveryRead = {QStringLiteral("sms.read"), QStringLiteral("teamchat.read"),
                                       QStringLiteral("cdr.read"), QStringLiteral("voicemail.read"),
                                       QStringLiteral("fax.read")};

class MessagingEnvironment {
 public:
  MessagingEnvironment() {
    Registry& r = Registry::instance();
    cache = new CacheDatasource(testRoot() + QStringLiteral("/local_store.json"),
                                std::make_unique<MemorySecureBackend>(secrets));
    r.put<CacheDatasource>(cache, {}, RegistryScope::Process);
    repository = new CacheRepository(cache);
    r.put<CacheRepository>(repository, {}, RegistryScope::Process);
    sessions = new AccountSessionService(cache, repository);
    r.put<AccountSessionService>(sessions, {}, RegistryScope::Process);
    signOut = new RecordingSignOut;
    r.put<ApiSignOut>(signOut, {}, RegistryScope::Process);
    installAccountApiHooks();
    setActiveUserProvider([this] { return sessions->activeUser(); });
    chats = new ChatNotificationService(std::make_unique<CountingSoundPlayer>(&plays, &soundFails));
    r.put<ChatNotificationService>(chats, {}, RegistryScope::Process);
    tray = new RecordingTray;
    r.put<TrayNotificationCanceller>(tray, {}, RegistryScope::Process);
  }

  ~MessagingEnvironment() {
    setActiveUserProvider(nullptr);
    Registry& r = Registry::instance();
    r.remove<ChatReadApi>();
    r.remove<TrayNotificationCanceller>();
    r.remove<ChatNotificationService>();
    r.remove<ApiSignOut>();
    r.remove<ApiBillingSuspensionSink>();
    r.remove<ApiAccountAccess>();
    r.remove<AccountSessionService>();
    r.remove<CacheRepository>();
    r.remove<CacheDatasource>();
  }

  // Signs the accounts in, in order; the first becomes the active one.
  void signIn(const std::vector<UserModel>& users) {
    for (const auto& u : users) awaitSync(sessions->addOrUpdateSession(u));
    awaitSync(sessions->setActiveUser(users.front().id));
  }

  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  CacheDatasource* cache = nullptr;
  CacheRepository* repository = nullptr;
  AccountSessionService* sessions = nullptr;
  ChatNotificationService* chats = nullptr;
  RecordingTray* tray = nullptr;
  RecordingSignOut* signOut = nullptr;
  int plays = 0;
  bool soundFails = false;
};

}  // namespace tolvane::test

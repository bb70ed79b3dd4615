/*
 * Tests set the fakes' public fields as answers, send events in through the backend, and read the
 * effects from vectors that the fakes and listeners fill. SetUp registers the fakes before it
 * builds the manager, and TearDown drops the manager first, so the manager finds its services for
 * as long as it lives. A test calls connect() before it emits anything, then flush() before it
 * checks a vector. That flush matters most for a vector expected to stay empty, because an event
 * still on its way would look like one that was held back.
 */
#pragma once

// Recording stand-ins for the services the realtime event handling calls, and a fixture that runs a real
// SocketManager against the backend double.

#include "core/clock.h"
#include "core/registry.h"
#include "core/utils/toast_presenter.h"
#include "doubles/backend/backend_double.h"
#include "services/messaging/chat_push_rules.h"
#include "services/socket_event_ports.h"
#include "services/socket_manager.h"
#include "support/test_environment.h"
#include "support/seam_stand_ins.h"

#include <gtest/gtest.h>

#include <map>

namespace tolvane::test {

// Goes through UserModel::fromJson rather than setting fields. Accounts share organization 7 and
// role id 1, so they differ only by id, token, permissions, agent state and the name built from
// the id, such as "User 101".
inline UserModel account(qint64 id, const char* token, QStringList permissions, const char* agentState = "online") {
  // The permissions start as an explicit empty array: without it, an empty list would leave a JSON
  // null there, since only push_back would turn it into an array.
  Json role = {{"id", 1}, {"name", "Agent"}, {"permissions", Json::array()}};
  for (const QString& p : permissions) role["permissions"].push_back(p.toStdString());
  return UserModel::fromJson({{"id", id}, {"organization_id", 7}, {"token", token}, {"agent_state", agentState},
                              {"role", role}, {"name", "User " + std::to_string(id)}});
}

inline const QStringList kAllReads = {QStringLiteral("sms.read"), QStringLiteral("teamchat.read"), QStringLiteral("cdr.read"),
                                      QStringLiteral("voicemail.read"), QStringLiteral("fax.read")};

// Answers are read from `users` at each call and returned by value. A test changes a session by
// editing the vector, and the change shows at the next question, not in copies handed out earlier.
struct FakeSessions : SocketSessionSource {
  std::vector<UserModel> users;
  std::optional<qint64> active;
  std::vector<UserModel> sessionUsers() const override { return users; }
  std::optional<UserModel> sessionUser(qint64 id) const override {
    for (const auto& u : users)
      if (u.id == id) return u;
    return std::nullopt;
  }
  // Held apart from `users`: clearing the vector leaves the active id as it was.
  std::optional<qint64> activeUserId() const override { return active; }
  // Points into `users`, so the result is good only until the vector is reassigned, grown or
  // cleared. An unknown id gives nullptr.
  UserModel* find(qint64 id) {
    for (auto& u : users)
      if (u.id == id) return &u;
    return nullptr;
  }
};

// The program's own rules (agent state, pushes, tray ids) over recorded claims, visibility and reads.
struct FakeChatAlerts : ChatAlertsRules {
  std::optional<std::pair<qint64, qint64>> openChat;  // account, conversation
  QString visibleTag;
  std::vector<QString> sounds;  // "current" / "other"
  std::vector<std::pair<QString, QString>> reads;
  std::map<QString, qint64> claimedAt;
  // Account and conversation must both match: conversation 3 open under account 101 does not count
  // as open for account 202.
  bool isCurrentOpenChat(qint64 accountId, qint64 chatId) override {
    return openChat && openChat->first == accountId && openChat->second == chatId;
  }
  // The empty check keeps an untagged conversation from matching the default empty `visibleTag`.
  bool isConversationVisible(const QString& tag) override { return !visibleTag.isEmpty() && tag == visibleTag; }
  // The first claim of a key wins for 6000 ms. A refused claim does not renew the stamp: claimed
  // at 0, the key is refused at 5999 and granted again at 6000.
  bool claimIncomingBanner(const QString& id, const QString& scope) override {
    // The scope is part of the key, so the same id can be claimed once in each scope; scope "a"
    // with id "1" gives "a:1".
    const QString key = scope.isEmpty() ? id : scope + QLatin1Char(':') + id;
    const qint64 now = Clock::current().elapsedMs();
    auto it = claimedAt.find(key);
    if (it != claimedAt.end() && now - it->second < 6000) return false;
    claimedAt[key] = now;
    return true;
  }
  void playCurrentChatSound() override { sounds.push_back(QStringLiteral("current")); }
  void playOtherChatSound() override { sounds.push_back(QStringLiteral("other")); }
  void scheduleRead(const QString& type, const QString& id) override { reads.emplace_back(type, id); }
};

struct FakeCallHints : test::StandInCallHints {
  struct AccountHint {
    qint64 id;
    std::optional<QString> name, email;
  };
  struct QueueHint {
    std::optional<qint64> id;
    std::optional<QString> queueName;
    std::optional<PayloadNumber> queueId;
    std::optional<QString> calledNumber;
  };
  std::vector<AccountHint> accounts;
  std::vector<QueueHint> queues;
  void mergeIncomingCallAccountHint(qint64 id, const std::optional<QString>& name,
                                    const std::optional<QString>& email) override {
    accounts.push_back({id, name, email});
  }
  void mergeIncomingCallQueueHint(std::optional<qint64> id, const std::optional<QString>& queueName,
                                  const std::optional<PayloadNumber>& queueId,
                                  const std::optional<QString>& calledNumber) override {
    queues.push_back({id, queueName, queueId, calledNumber});
  }
  std::vector<NotificationData> announced;
  void announceIncomingCall(const NotificationData& call) override { announced.push_back(call); }
};

struct FakeDesktopAlerts : DesktopAlerts {
  bool systemAlerts = false;
  std::vector<NotificationData> shown;
  // Only answers the question. showGeneralAlert records whatever this returns, so an entry in
  // `shown` means the caller decided to show an alert.
  bool shouldShowSystemAlert() override { return systemAlerts; }
  // There is no co_await in the body, so the alert is already in `shown` when the call returns,
  // and a test need not await the task.
  QCoro::Task<> showGeneralAlert(NotificationData alert) override {
    shown.push_back(std::move(alert));
    co_return;
  }
};

struct FakeToasts : tolvane::test::StandInToasts {
  std::vector<std::pair<QString, QString>> infos;
  void info(const QString& title, const QString& message) override { infos.emplace_back(title, message); }
};

// A SocketManager on the double with every consumer faked and every listener recording.
class SocketFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a backend
    // that did not start.
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    Registry& r = Registry::instance();
    // Each fake is registered under its interface type, the same type TearDown has to name to
    // remove it.
    r.put<SocketSessionSource>(sessions, {}, RegistryScope::Process);
    r.put<ChatAlerts>(chat, {}, RegistryScope::Process);
    r.put<IncomingCallHints>(calls, {}, RegistryScope::Process);
    r.put<DesktopAlerts>(desktop, {}, RegistryScope::Process);
    r.put<ToastPresenter>(toasts, {}, RegistryScope::Process);
    manager = std::make_unique<SocketManager>(backend.config());
    // `this` is the owner key of the fixture's listeners. A test that adds its own SMS listener
    // needs a different key, because a second one under the same owner is ignored.
    manager->addSmsIncomingListener(this, [this](qint64 id, const auto& m) { sms.emplace_back(id, m); });
    manager->addTeamChatIncomingListener(this, [this](qint64 id, const auto& m) { teamChat.emplace_back(id, m); });
    manager->addCdrIncomingListener(this, [this](qint64 id, const auto& c) { cdrs.emplace_back(id, c); });
    manager->addVoicemailIncomingListener(this, [this](qint64 id, const auto& v) { voicemails.emplace_back(id, v); });
    manager->addFaxListener(this, [this](qint64 id, const auto& f) { faxes.emplace_back(id, f); });
    manager->addTranscriptionListener(
        this, [this](qint64 id, const QString& e, const Json& m) { transcripts.push_back({id, e, m}); });
    manager->addReconnectListener(this, [this](qint64 id) { reconnects.push_back(id); });
    manager->addAuthenticatedListener(this, [this](qint64 id) { authenticated.push_back(id); });
    manager->addUnauthorizedListener(this, [this](qint64 id, const Json&) { unauthorized.push_back(id); });
  }

  void TearDown() override {
    // Goes first, while the services it may call are still registered.
    manager.reset();
    Registry& r = Registry::instance();
    r.remove<ToastPresenter>();
    r.remove<DesktopAlerts>();
    r.remove<IncomingCallHints>();
    r.remove<ChatAlerts>();
    r.remove<SocketSessionSource>();
  }

  // Signs `users` in, opens their lines and waits until each is authenticated.
  void connect(std::vector<UserModel> users) {
    // `users` must not be empty, because front() picks the active account.
    sessions->users = std::move(users);
    sessions->active = sessions->users.front().id;
    manager->syncWithAccountSessions();
    ASSERT_TRUE(waitUntil([&] {
      for (const auto& u : sessions->users)
        if (!manager->isAuthenticated(u.id)) return false;
      return true;
    }, 15'000));
  }

  // Events on one connection arrive in order: once this marker is through, every earlier event is too.
  void flush(qint64 accountId) {
    // The marker comes after what was sent before it; waiting for any growth would take an event that was
    // merely late for the marker and drop it.
    backend.socketEmit(static_cast<int>(accountId), QStringLiteral("transcription.stopped"), {{"marker", true}});
    // Looks only at the newest entry and needs the marker key, so a test's own
    // "transcription.stopped" does not end the wait. This event also still arrives for an account
    // left with just "teamchat.read", which the lost-permission test depends on.
    ASSERT_TRUE(waitUntil([&] {
      return !transcripts.empty() && transcripts.back().event == QStringLiteral("transcription.stopped") &&
             transcripts.back().map.contains("marker");
    }));
    // Takes the marker out again, leaving only the test's own events in `transcripts`.
    transcripts.pop_back();
  }

  struct Transcript {
    qint64 account;
    QString event;
    Json map;
  };

  BackendDouble backend;
  // The fixture never deletes these fakes. SetUp hands them to the registry, and the pointers stay
  // here so tests can set answers and read records.
  FakeSessions* sessions = new FakeSessions;
  FakeChatAlerts* chat = new FakeChatAlerts;
  FakeCallHints* calls = new FakeCallHints;
  FakeDesktopAlerts* desktop = new FakeDesktopAlerts;
  FakeToasts* toasts = new FakeToasts;
  std::unique_ptr<SocketManager> manager;
  // Each entry starts with the account whose line delivered the event, which lets tests with two
  // accounts tell the lines apart.
  std::vector<std::pair<qint64, std::optional<TeamChatMessage>>> sms, teamChat;
  std::vector<std::pair<qint64, std::optional<CdrModel>>> cdrs;
  std::vector<std::pair<qint64, std::optional<VoicemailModel>>> voicemails;
  std::vector<std::pair<qint64, std::optional<FaxSocketEvent>>> faxes;
  std::vector<Transcript> transcripts;
  // A line's first login adds to `authenticated` only; `reconnects` grows when an existing line
  // comes back.
  std::vector<qint64> reconnects, authenticated, unauthorized;
};

}  // namespace tolvane::test

// Lines per account against the double's real Socket.IO server.
#include "services/socket_fakes.h"

#include "core/utils/app_logger.h"
#include "data_sources/socket_io/socket_io_client.h"

namespace tolvane {
namespace {

using test::account;
using test::kAllReads;
using test::waitUntil;

// Both helpers ask the server rather than the manager, so a connection the manager has forgotten
// but not closed is still counted.
class SocketManagerTest : public test::SocketFixture {
 protected:
  int clientsOf(int userId) {
    int n = 0;
    for (const Json& c : backend.socketClients())
      if (c["user_id"] == userId) ++n;
    return n;
  }
  // Gives a JSON null when the account has no client. Wait for clientsOf() to reach 1 before
  // reading fields from the result.
  Json clientOf(int userId) {
    for (const Json& c : backend.socketClients())
      if (c["user_id"] == userId) return c;
    return nullptr;
  }
};

TEST_F(SocketManagerTest, WithoutSessionsNothingOpensAndTheLinesClose) {
  // connect() cannot be used here because it needs at least one user; the fake starts with no
  // sessions and no active id.
  manager->syncWithAccountSessions();
  EXPECT_FALSE(manager->socket());
  EXPECT_FALSE(manager->hasLine(101));
}

TEST_F(SocketManagerTest, TwoAccountsHoldTwoConnectionsEachWithItsOwnToken) {
  connect({account(101, "tok-avery-1", kAllReads), account(202, "tok-blake-1", kAllReads)});
  ASSERT_TRUE(waitUntil([&] { return clientsOf(101) == 1 && clientsOf(202) == 1; }));
  for (const auto& [id, token] : {std::pair{101, "tok-avery-1"}, std::pair{202, "tok-blake-1"}}) {
    const Json c = clientOf(id);
    // The server keeps the token from the handshake and the one from authentication separately,
    // and both have to belong to this account.
    EXPECT_EQ(c["handshake_token"], token);
    EXPECT_EQ(c["auth_token"], token);
    EXPECT_EQ(c["authenticated"], true);
  }
  EXPECT_EQ(manager->socket(), manager->socket());
  // Two null pointers would also pass the comparison above, so this makes sure there is a socket
  // at all.
  ASSERT_TRUE(manager->socket());

  backend.socketEmit(202, QStringLiteral("sms.incoming"), {{"chat_id", 3}, {"id", 1}, {"sender_id", 9}, {"body", "hi"}});
  flush(202);
  // The event went to 202 only, but 101 is flushed as well: a copy wrongly sent down its line
  // could otherwise arrive after the size check.
  flush(101);
  ASSERT_EQ(sms.size(), 1u);
  EXPECT_EQ(sms[0].first, 202);

  // Syncing again neither opens a second line nor reconnects: the lines stay as they are, authenticated.
  socketio::Client* const active = manager->socket();
  manager->syncWithAccountSessions();
  EXPECT_EQ(manager->socket(), active);
  EXPECT_TRUE(manager->isAuthenticated(101) && manager->isAuthenticated(202));
  flush(101);
  flush(202);
  EXPECT_EQ(clientsOf(101), 1);
  EXPECT_EQ(clientsOf(202), 1);
  EXPECT_TRUE(reconnects.empty());
  // One login per account from connect(); a third entry would mean that the second sync logged a
  // line in again.
  EXPECT_EQ(authenticated.size(), 2u);
}

TEST_F(SocketManagerTest, SigningOutClosesTheLineAndSigningInOpensAFreshOne) {
  connect({account(101, "tok-avery-1", kAllReads), account(202, "tok-blake-1", kAllReads)});
  // The session of 202 is still in `users`, so this closes the line alone, without a sign-out.
  manager->disconnectAccount(202);
  manager->disconnectAccount(999);  // no line: nothing happens
  EXPECT_FALSE(manager->hasLine(202));
  // hasLine() turns false at once, but the server learns of the close over the network, hence the
  // wait.
  ASSERT_TRUE(waitUntil([&] { return clientsOf(202) == 0; }));
  backend.socketEmit(202, QStringLiteral("sms.incoming"), {{"chat_id", 3}, {"id", 1}, {"body", "hi"}});
  // 202 has no line left to carry a marker, so the flush runs on 101, the only line where the
  // message could still turn up.
  flush(101);
  EXPECT_TRUE(sms.empty());

  // 202 was passed last to connect(), so pop_back removes it. The sync between removing and adding
  // it back makes the manager see a sign-out followed by a new sign-in.
  sessions->users.pop_back();
  manager->syncWithAccountSessions();
  sessions->users.push_back(test::account(202, "tok-blake-1", kAllReads));
  manager->syncWithAccountSessions();
  ASSERT_TRUE(waitUntil([&] { return manager->isAuthenticated(202); }, 10'000));
  EXPECT_EQ(clientsOf(202), 1);
  EXPECT_TRUE(reconnects.empty()) << "a new line's first connection is no reconnection";

  sessions->users.clear();
  manager->syncWithAccountSessions();
  EXPECT_FALSE(manager->hasLine(101));
  EXPECT_FALSE(manager->hasLine(202));
  ASSERT_TRUE(waitUntil([&] { return backend.socketClients().empty(); }));
}

TEST_F(SocketManagerTest, APermissionLostInTheSessionStopsThatEventOnTheOpenLine) {
  connect({account(101, "tok-avery-1", kAllReads)});
  const Json message = {{"chat_id", 3}, {"id", 1}, {"sender_id", 9}, {"body", "hi"}};
  backend.socketEmit(101, QStringLiteral("sms.incoming"), message);
  // The first message must be through before the session changes, or it would be judged by the
  // reduced permissions.
  flush(101);
  ASSERT_EQ(sms.size(), 1u);
  *sessions->find(101) = account(101, "tok-avery-1", {QStringLiteral("teamchat.read")});
  // No sync follows the change, so the new permissions must take effect when an event arrives. Of
  // these three events only the team chat one is still allowed, and `sms` stays at 1.
  backend.socketEmit(101, QStringLiteral("sms.incoming"), message);
  backend.socketEmit(101, QStringLiteral("cdr.incoming"), {{"id", 5}});
  backend.socketEmit(101, QStringLiteral("team-chat.incoming"), message);
  flush(101);
  EXPECT_EQ(sms.size(), 1u);
  EXPECT_TRUE(cdrs.empty());
  EXPECT_EQ(teamChat.size(), 1u);
}

TEST_F(SocketManagerTest, ListenersAreKeyedByOwner) {
  connect({account(101, "tok-avery-1", kAllReads)});
  int calls = 0;
  // Only the address serves as the key; the value is never used.
  int owner = 0;
  manager->addSmsIncomingListener(&owner, [&](qint64, const auto&) { ++calls; });
  // The odd step shows what went wrong: 100 would mean this callback replaced the first, 101 that
  // both ran.
  manager->addSmsIncomingListener(&owner, [&](qint64, const auto&) { calls += 100; });  // same owner: ignored
  backend.socketEmit(101, QStringLiteral("sms.incoming"), {{"chat_id", 3}, {"id", 1}, {"body", "a"}});
  flush(101);
  EXPECT_EQ(calls, 1);
  manager->removeSmsIncomingListener(&owner);
  backend.socketEmit(101, QStringLiteral("sms.incoming"), {{"chat_id", 3}, {"id", 2}, {"body", "b"}});
  flush(101);
  EXPECT_EQ(calls, 1);
  // The fixture's own listener has another owner, so it gets both messages and is untouched by the
  // removal.
  EXPECT_EQ(sms.size(), 2u);
}

class SocketManagerClockTest : public SocketManagerTest {
 protected:
  // As a member it is in place before SetUp builds the manager, so the reconnect delays follow
  // this clock and pass only when a test advances it.
  ScopedVirtualClock clock;
};

TEST_F(SocketManagerClockTest, AServerRestartReconnectsBothWithinTheBackoffBounds) {
  connect({account(101, "tok-avery-1", kAllReads), account(202, "tok-blake-1", kAllReads)});
  backend.restart();
  // Both lines must be seen down first; otherwise the later wait for authentication could be met
  // by the old connections.
  ASSERT_TRUE(waitUntil([&] { return !manager->isAuthenticated(101) && !manager->isAuthenticated(202); }));
  EXPECT_FALSE(manager->emitWithAck(101, {{"call_uid", "c"}}, [](const Json&) {}));
  // Brackets the reconnect delay: at 499 ms no line may be back, and at 499 + 1001 = 1500 ms both
  // must be due.
  clock->advance(499);
  // Gives an attempt that started too early the chance to show up before the check.
  test::settleEvents();
  EXPECT_TRUE(backend.socketClients().empty());
  clock->advance(1001);
  ASSERT_TRUE(waitUntil([&] { return manager->isAuthenticated(101) && manager->isAuthenticated(202); }, 15'000));
  // The two lines may come back in either order.
  std::sort(reconnects.begin(), reconnects.end());
  EXPECT_EQ(reconnects, (std::vector<qint64>{101, 202}));
  EXPECT_EQ(backend.socketClients().size(), 2u);
}

TEST_F(SocketManagerClockTest, EmitWithAckWaitsForAuthenticatedAndAChangedTokenIsUsedOnReconnection) {
  backend.control("POST", QStringLiteral("/socket/ack"), {{"event", "transcription.history"}, {"reply", {{"segments", {"a"}}}}});
  backend.setToken(101, QStringLiteral("tok-avery-2"));  // the session still holds the old token
  // Set by hand because connect() waits for authentication, which the outdated token prevents
  // here.
  sessions->users = {account(101, "tok-avery-1", kAllReads)};
  sessions->active = 101;
  QStringList errors;
  setLogSink([&](const QString& line) { errors << line; });
  manager->syncWithAccountSessions();
  ASSERT_TRUE(waitUntil([&] { return !unauthorized.empty(); }, 10'000));
  // The sink writes into the local `errors`, so it is removed as soon as the wait is over.
  setLogSink(nullptr);
  EXPECT_EQ(unauthorized, std::vector<qint64>{101});
  EXPECT_TRUE(errors.join('\n').contains(QStringLiteral("[SocketManager] unauthorized user 101 -> ")));
  // This prefix matches the old and the new token, so neither may appear in the log.
  EXPECT_FALSE(errors.join('\n').contains(QStringLiteral("tok-avery")));
  EXPECT_FALSE(manager->emitWithAck(101, {{"call_uid", "c-1"}}, [](const Json&) {}));

  // The session learns the new token; the next connection uses it.
  sessions->find(101)->apiToken = QStringLiteral("tok-avery-2");
  backend.socketDrop();
  // The client must have noticed the drop before time moves on; an advance made before the retry
  // is scheduled would not count towards it.
  ASSERT_TRUE(waitUntil([&] { return manager->socket() && !manager->socket()->isConnected(); }));
  clock->advance(1500);
  ASSERT_TRUE(waitUntil([&] { return manager->isAuthenticated(101); }, 10'000));
  const Json client = backend.socketClients().at(0);
  EXPECT_EQ(client["handshake_token"], "tok-avery-2");
  EXPECT_EQ(client["auth_token"], "tok-avery-2");

  Json ack;
  ASSERT_TRUE(manager->emitWithAck(101, {{"call_uid", "c-1"}}, [&](const Json& reply) { ack = reply; }));
  // `ack` starts as JSON null, so any other value shows that the reply callback ran.
  ASSERT_TRUE(waitUntil([&] { return !ack.is_null(); }));
  EXPECT_EQ(ack, Json({{"segments", {"a"}}}));
  EXPECT_EQ(backend.socketEvents().back()["data"], Json({{"call_uid", "c-1"}}));

  backend.socketDrop();
  ASSERT_TRUE(waitUntil([&] { return !manager->isAuthenticated(101); }));
  EXPECT_FALSE(manager->emitWithAck(101, {{"call_uid", "c-2"}}, [](const Json&) {}));
}

TEST_F(SocketManagerClockTest, ALineWhoseSessionIsGoneStopsInsteadOfRetrying) {
  connect({account(101, "tok-avery-1", kAllReads)});
  sessions->users.clear();  // signed out elsewhere, nobody synced yet
  backend.socketDrop();
  // The drop reaches the client over the network at its own pace; keep time moving until the line has
  // noticed, tried to reconnect and found no session.
  ASSERT_TRUE(waitUntil(
      [&] {
        clock->advance(500);
        return !manager->hasLine(101);
      },
      10'000));
  // The line may have reached the server before it found no session; the server learns of its close at
  // the network's pace. Once it is gone, no later retry may bring it back.
  ASSERT_TRUE(waitUntil([&] { return backend.socketClients().empty(); }, 10'000));
  // Far beyond the 1500 ms within which a dropped line otherwise reconnects, so a leftover retry
  // would have fired by now.
  clock->advance(60'000);
  test::settleEvents();
  EXPECT_TRUE(backend.socketClients().empty());
  EXPECT_FALSE(manager->hasLine(101));
}

}  // namespace
}  // namespace tolvane

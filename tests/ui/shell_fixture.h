/*
 * Runs the sign-in, session and shell code in one process, joined through the global registry,
 * with a virtual clock in place of waiting. `SetUp` fills the registry, a test then signs accounts
 * in and calls `openShell`, and `TearDown` lets requests and timers end before it deletes the root
 * view and empties the registry. Tests set the answers on `neighbours` and `backend`, act through
 * the controller or the widgets, and call `settle` before they look at the result. What the shell
 * asked for is read back from `neighbours->calls`, `recorded` and `log`, so a test clears these
 * lists before the step it measures.
 */
#pragma once

// The real root view, shell and account services against the backend double, with the stores in memory
// and the neighbouring subsystems of the shell (tab screens, call engine, messaging lists) as a recording
// stand-in that a test fills with what those subsystems would report.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QVBoxLayout>

#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "core/exception/data_exception.h"
#include "presentation/bindings/account_services_binding.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/root_view.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/screens/nav/nav_screen.h"
#include "presentation/widgets/toast.h"
#include "services/account_api_hooks.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/session_bridges.h"
#include "services/session_neighbours.h"
#include "services/socket_manager.h"
#include "support/test_environment.h"
#include "support/seam_stand_ins.h"

namespace tolvane::test {

// None of these coroutines suspends, so each has finished when its call returns and `calls` holds
// the shell's requests in the order it made them.
class FakeShellNeighbours : public test::StandInShellNeighbours {
  Q_OBJECT
 public:
  // Participants with their unread counts, per account user id, as that account's lists would give them.
  QHash<qint64, int> chatUnreadOf;
  QHash<qint64, int> smsUnreadOf;
  // Error text per account id. Only `teamChatsOf` looks at it; `smsOf` still answers for the same
  // account.
  QHash<qint64, QString> listFailure;
  QStringList calls;
  // Counted apart from `calls`, so a sidebar refresh does not disturb tests that compare that list
  // entry by entry.
  int sidebarRefreshes = 0;

  QCoro::Task<QList<TeamChatModel>> teamChatsOf(UserModel account) override {
    calls << QStringLiteral("teamChats %1").arg(account.id);
    // The call is already recorded here, so a failed fetch shows in `calls` too.
    if (listFailure.contains(account.id)) throw DataException(listFailure.value(account.id));
    TeamChatModel chat;
    // One chat with one participant, the account itself. An account without an entry gets 0. With
    // 7 set here and 2 in `smsUnreadOf`, the shell counts 9 for the account.
    chat.chatParticipants = {participant(account.id, chatUnreadOf.value(account.id))};
    co_return QList<TeamChatModel>{chat};
  }
  QCoro::Task<QList<SmsModel>> smsOf(UserModel account) override {
    calls << QStringLiteral("sms %1").arg(account.id);
    SmsModel conversation;
    conversation.chatParticipants = {participant(account.id, smsUnreadOf.value(account.id))};
    co_return QList<SmsModel>{conversation};
  }
  QCoro::Task<> refreshTabData(int tab) override {
    calls << QStringLiteral("refreshTab %1").arg(tab);
    co_return;
  }
  void clearSearch(int tab) override { calls << QStringLiteral("clearSearch %1").arg(tab); }
  void closeEmbeddedPanes() override { calls << QStringLiteral("closePanes"); }
  QCoro::Task<> reloadTabsForActiveAccount() override {
    calls << QStringLiteral("reloadTabs");
    co_return;
  }
  void tryReconnect() override { calls << QStringLiteral("tryReconnect"); }
  void refreshCallHistorySidebar() override { ++sidebarRefreshes; }
  void faxPageVisible() override { calls << QStringLiteral("faxPageVisible"); }
  void loadUpcomingMeetings() override { calls << QStringLiteral("loadMeetings"); }

 private:
  // The id is the account's own and the type is "user", so the unread count belongs to the
  // signed-in user and not to somebody they talk to.
  static ChatParticipant participant(qint64 userId, int unread) {
    ChatParticipant p;
    p.participantId = userId;
    p.participantType = QStringLiteral("user");
    p.unreadCount = unread;
    return p;
  }
};

// `calls` is followed without a null check, so it must be set before a lane is released or torn
// down. `SetUp` points it at the fixture's `recorded`, which outlives the registry's content.
struct RecordingSipLanes : test::StandInSipLanes {
  QStringList* calls = nullptr;
  QCoro::Task<> syncLanes() override { co_return; }
  QCoro::Task<> tearDownAll() override {
    *calls << QStringLiteral("sip.tearDown");
    co_return;
  }
  QCoro::Task<> registerAll() override { co_return; }
  // Records "sip.release 101" for one account and "sip.release all" when no id is given.
  QCoro::Task<> releaseForLogout(std::optional<qint64> id) override {
    *calls << QStringLiteral("sip.release %1").arg(id ? QString::number(*id) : QStringLiteral("all"));
    co_return;
  }
};

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here ends `SetUp` and skips the test body, but `TearDown` still runs. That is why
    // it checks `api` for null.
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    // The sink captures the fixture, so `TearDown` has to remove it before the fixture goes.
    setLogSink([this](const QString& line) { log << line; });
    // Without animation the drawer is at its end position as soon as it is toggled, which the
    // tests rely on.
    motion::setEnabled(false);
    auto& r = Registry::instance();
    r.put<CacheDatasource>(new CacheDatasource(testRoot() + "/store.json", std::make_unique<MemorySecureBackend>(secrets)),
                           {}, RegistryScope::Process);
    r.put<CacheRepository>(new CacheRepository(), {}, RegistryScope::Process);
    r.put<AccountSessionService>(new AccountSessionService(), {}, RegistryScope::Process);
    api = new ApiDatasource(backend.config());
    r.put<ApiDatasource>(api, {}, RegistryScope::Process);
    auth = new AuthService(api, nullptr, nullptr);
    r.put<AuthService>(auth, {}, RegistryScope::Process);
    r.put<SocketManager>(new SocketManager(backend.config()), {}, RegistryScope::Process);
    auto* lanes = new RecordingSipLanes;
    lanes->calls = &recorded;
    r.put<SipLaneControl>(lanes, {}, RegistryScope::Process);
    neighbours = new FakeShellNeighbours;
    r.put<ShellNeighbours>(neighbours, {}, RegistryScope::Process);
    // These two come last, when the registry already holds the services put above.
    installSessionBridges();
    installAccountServices();
  }
  void TearDown() override {
    // Requests still on the wire (a badge refresh a socket message started) end before their sources go.
    waitUntil([this] { return !api || api->requestsInFlight() == 0; });
    // Timers run on the virtual clock, so pending ones come due only if it is advanced while
    // things settle.
    settleAsTimePasses([this](qint64 ms) { clock->advance(ms); });
    Toast::clear();
    // The root view goes before the registry is emptied. Left to its parent `window`, it would be
    // destroyed after the services it was built on.
    delete root;
    root = nullptr;
    Registry::instance().reset();
    setLogSink(nullptr);
  }

  // Signs the accounts in, in order (the last is active), then makes `active` the active one.
  void signIn(const QList<std::pair<QString, QString>>& accounts, std::optional<qint64> active = std::nullopt) {
    // Each login is finished before the next starts, which fixes the order of the sessions and
    // leaves the last account active.
    for (const auto& [email, password] : accounts) awaitSync(auth->login(email, password));
    if (active) awaitSync(auth->switchActiveAccount(*active));
  }
  void signInAveryAndBlake() {
    // Blake (202) signs in last and would be active, so 101 switches back to Avery.
    signIn({{"avery@example.test", "correct horse"}, {"blake@example.test", "battery staple"}}, 101);
  }
  // The window with the root view, started and led to the shell.
  void openShell(QSize size = {1100, 860}) {
    window.resize(size);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    root->start();
    // The route alone is not enough: `shell()` stays null until the page in front is a
    // `NavScreen`.
    ASSERT_TRUE(waitUntil([&] { return route() == "/nav" && shell(); }, 10'000)) << route().toStdString();
    settle();
  }
  // Each step can queue work for the others: an event may schedule a deletion, and a clock
  // callback may post an event. Ten rounds let such chains run out, yet end even if something
  // keeps posting. Deferred deletions are sent explicitly because `processEvents` does not deliver
  // them.
  void settle() {
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      clock->flush();
    }
  }
  QString route() { return currentRoute(); }
  NavScreen* shell() { return qobject_cast<NavScreen*>(Navigator::main() ? Navigator::main()->currentPage() : nullptr); }
  NavController* controller() { return Registry::instance().find<NavController>(); }
  AccountSessionService& sessions() { return AccountSessionService::instance(); }

  BackendDouble backend;
  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  // The registry owns this object and the two below; the pointers are not valid after its reset.
  ApiDatasource* api = nullptr;
  AuthService* auth = nullptr;
  FakeShellNeighbours* neighbours = nullptr;
  // Declared before `window`, so it is destroyed after it and widgets never outlive the virtual
  // time they run on.
  ScopedVirtualClock clock;
  QWidget window;
  RootView* root = nullptr;
  QStringList recorded;
  QStringList log;
};

}  // namespace tolvane::test

// The shell with the program's own neighbours and notification port (not the recording stand-in) against
// the backend double: another account's drawer badge comes from that account's real lists, a busy call
// keeps the back action in the shell, and a toast click for another account switches and opens its tab.
#include <QLabel>

#include "presentation/program/program_shell_neighbours.h"
#include "presentation/screens/drawer/animated_drawer_screen.h"
#include "presentation/screens/drawer/nav_drawer.h"
#include "presentation/screens/fax/fax_controller.h"
#include "presentation/screens/nav/nav_notification_shell.h"
#include "presentation/screens/home/home_tab_hooks.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/screens/home/recording/recording_controller.h"
#include "presentation/widgets/active_call_banner_host.h"
#include "services/messaging/inbox_service.h"
#include "services/notifications/awesome_notifications_controller.h"
#include "services/sip/call_manager.h"
#include "services/sip/sip_service.h"
#include "shell_fixture.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

class ShellProgramSeams : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    neighbours = nullptr;  // the fixture's stand-in goes: the program's own fills the seam
    Registry& r = Registry::instance();
    r.put<ShellNeighbours>(
        new ProgramShellNeighbours(SipService::instance(), CallManager::instance(), InboxService::instance()), {},
        RegistryScope::Process);
    r.put<NotificationShell>(new NavNotificationShell, {}, RegistryScope::Process);
  }
  QString accountBadge(qint64 id) {
    auto* drawer = qobject_cast<NavDrawer*>(shell()->drawerScreen()->drawerView());
    auto* pill = drawer ? drawer->findChild<QLabel*>(QStringLiteral("account_badge_%1").arg(id)) : nullptr;
    return pill ? pill->text() : QString();
  }
  // Requests whose path ends with `tail`, whichever organisation's.
  QStringList requestsEndingWith(const QString& tail) {
    QStringList paths;
    for (const auto& request : backend.requests()) {
      const QString path = QString::fromStdString(request.value("path", std::string()));
      if (path.endsWith(tail)) paths << path;
    }
    return paths;
  }
  int smsListRequests() { return int(requestsEndingWith(QStringLiteral("/sms")).size()); }
};

TEST_F(ShellProgramSeams, AnotherAccountsBadgeComesFromItsOwnListsAndASocketMessageRefreshesIt) {
  signInAveryAndBlake();
  openShell();
  // Blake's one unread text (Southwind's SMS list in the double), counted for Blake while Avery is active.
  ASSERT_TRUE(waitUntil([&] { return accountBadge(202) == "1"; })) << accountBadge(202).toStdString();
  EXPECT_EQ(controller()->unreadByAccount.get(202), 1);
  EXPECT_EQ(accountBadge(101), "");

  ASSERT_TRUE(waitUntil([&] { return SocketManager::instance().isAuthenticated(202); }, 10'000));
  backend.clearRequests();
  backend.socketEmit(202, "sms.incoming", {{"chat_id", 77}, {"id", 5}, {"sender_id", 9}, {"body", "hi"}});
  ASSERT_TRUE(waitUntil([&] { return smsListRequests() > 0; })) << "the message refreshes Blake's lists";
  EXPECT_EQ(sessions().activeUserIdValue(), 101);
}

TEST_F(ShellProgramSeams, ARingingOrLiveCallKeepsTheBackActionInTheShellAndTheBannerHostWrapsThePage) {
  signInAveryAndBlake();
  openShell();
  EXPECT_NE(shell()->findChild<ActiveCallBannerHost*>(), nullptr);
  Navigator::main()->push("/nav");
  ASSERT_TRUE(waitUntil([&] { return Navigator::main()->depth() == 2; }));
  SipService::instance().callStatus.set(CallStatus::Established);
  EXPECT_FALSE(Navigator::main()->maybeBack());
  SipService::instance().callStatus.set(CallStatus::Idle);
  CallManager::instance().hasIncomingCall.set(true);
  EXPECT_FALSE(Navigator::main()->maybeBack());
  CallManager::instance().hasIncomingCall.set(false);
  EXPECT_TRUE(Navigator::main()->maybeBack());
}

TEST_F(ShellProgramSeams, AChatToastForAnotherAccountSwitchesInsideTheShellAndOpensItsTab) {
  signInAveryAndBlake();
  openShell();
  QPointer<NavController> before = controller();
  const int reloads = before->accountReloadCount();
  const Json toast = {{"type", "sms"}, {"account_user_id", 202}, {"chat_id", 77}};
  bool done = false;
  [](bool* flag, NotificationData payload) -> QCoro::Task<> {
    co_await AwesomeNotificationsController::instance().openChatOrFaxNotification(payload);
    *flag = true;
  }(&done, NotificationData::fromJson(toast));
  ASSERT_TRUE(waitUntil([&] {
    clock->advance(250);
    return done;
  }, 10'000));
  settle();
  EXPECT_EQ(sessions().activeUserIdValue(), 202);
  ASSERT_TRUE(before) << "the shell on screen keeps its controller and reloads it";
  EXPECT_EQ(controller(), before.data());
  EXPECT_GT(before->accountReloadCount(), reloads);
  EXPECT_EQ(before->currentTab(), tabs::messages);
}

TEST_F(ShellProgramSeams, AnAccountSwitchInsideTheShellReloadsTheRecordingsOfTheNewAccount) {
  AppConfig::setCurrent(backend.config());
  installHomeTab();
  // Blake first (no call records in that role), then a switch to Avery, whose records exist.
  signIn({{"avery@example.test", "correct horse"}, {"blake@example.test", "battery staple"}}, 202);
  RecordingController* recordings = Registry::instance().find<RecordingController>();
  ASSERT_TRUE(waitUntil([&] { return !recordings->loading(); }, 10'000));
  backend.clearRequests();

  awaitSync(auth->switchActiveAccount(101));
  int recordingLoads = 0;
  QObject::connect(&recordings->loading, &ObservableBase::changed, recordings, [&] {
    if (recordings->loading()) ++recordingLoads;
  });
  HomeTabHooks home;
  bool reloaded = false;
  [](HomeTabHooks* hooks, bool* done) -> QCoro::Task<> {
    co_await hooks->reloadForActiveAccount();
    *done = true;
  }(&home, &reloaded);
  ASSERT_TRUE(waitUntil([&] {
    clock->advance(250);
    return reloaded;
  }, 10'000));
  EXPECT_EQ(recordingLoads, 1) << "the recordings on screen are fetched again for the new account";
  const QStringList fetched = requestsEndingWith(QStringLiteral("/cdr"));
  EXPECT_FALSE(fetched.filter(QStringLiteral("/7/")).isEmpty()) << fetched.join(" ").toStdString();
  EXPECT_TRUE(fetched.filter(QStringLiteral("/8/")).isEmpty()) << fetched.join(" ").toStdString();
}

// The drawer's fax entry while the fax page is already in front: the page takes up a fax that a tapped
// notification left waiting.
TEST_F(ShellProgramSeams, TheFaxPageInFrontTakesUpAFaxLeftByANotification) {
  std::optional<qint64> pending = 31;
  QVariantList pushed;
  FaxControllerPorts ports;
  ports.takePendingOpen = [&] { return std::exchange(pending, std::nullopt); };
  ports.currentRoute = [] { return QStringLiteral("/fax"); };
  ports.pushThread = [&](const QVariant& arguments) { pushed << arguments; };
  ports.replaceWithThread = [&](const QVariant& arguments) { pushed << arguments; };
  ShellNeighbours::current().faxPageVisible();  // no fax page yet: nothing to do
  Registry::instance().put<FaxController>(new FaxController(ports), {}, RegistryScope::Process);
  ShellNeighbours::current().faxPageVisible();
  ASSERT_EQ(pushed.size(), 1);
  EXPECT_EQ(pushed[0].value<FaxThreadArgs>().chatId, 31);
  EXPECT_FALSE(pending.has_value());
}

}  // namespace

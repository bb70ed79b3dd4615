/*
 * Lets a test drive the notification front and read what it asked of its neighbours. SetUp builds
 * the account services over an in-memory store and registers each fake under its port type; the
 * fakes answer from plain fields a test sets, and keep counters, lists or text lines of the calls
 * they get. Time is virtual and moves when a test or runUntil advances it, so code that waits on
 * the clock needs run or runUntil rather than awaitSync. Accounts are signed in after SetUp, and
 * TearDown unregisters everything in reverse order while the objects behind it still exist.
 */
#pragma once

// Recording stand-ins for the areas the notification front calls, and a fixture that puts them in the
// Registry with real account sessions (in-memory stores), a real toast service over the in-memory notifier,
// a navigator with the routes the routing visits, and the virtual clock.

#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "core/utils/app_logger.h"
#include "core/utils/timezone_utils.h"
#include "platform/notifications/fake_desktop_notifier.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/notifications/awesome_notifications_controller.h"
#include "services/notifications/local_notifications.h"
#include "services/notifications/notification_ports.h"
#include "services/notifications/system_notification_service.h"
#include "services/socket_event_ports.h"
#include "support/test_environment.h"
#include "support/seam_stand_ins.h"

#include <QLabel>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <map>

namespace tolvane::test {

// Focusing is merely counted and does not change inFront, so a test decides itself when the window
// is in front. It starts at the back, where events do raise toasts.
struct FakeWindow : test::StandInNotificationWindow {
  bool inFront = false;
  int focused = 0;
  int asked = 0;  // how many events have been weighed for a toast
  // Counted for both answers: an event that raises no toast leaves no other trace, and a test can
  // wait on the counter to know that it was weighed.
  bool shouldShowSystemAlert() override {
    ++asked;
    return !inFront;
  }
  void showAndFocusWindow() override { ++focused; }
};

// Writes most calls as one text line, a verb followed by the arguments, with "-" for an absent
// one, so a test can compare a whole sequence at once. The questions (ringing, answeredHere,
// suppressMissed) are answered from fields and leave no line. The mark for a pending call screen,
// which the routing tests set and take, comes from the base class.
struct FakeCalls : test::StandInNotificationCalls {
  QStringList log;  // one line per call, in order
  bool ringing = false;
  bool answeredHere = false;
  bool suppressMissed = false;
  std::optional<Completion> bubbleGate;  // when set, syncCallBubble waits for it
  // Raised after the gate, so it counts finished syncs, not started ones.
  int bubbleSyncs = 0;

  bool incomingCallRinging() const override { return ringing; }
  void dismissIncomingCallBanner(qint64 id) override { log << QStringLiteral("dismissBanner %1").arg(id); }
  QCoro::Task<> saveIncomingCaller(std::optional<QString> callId, std::optional<QString> name,
                                   std::optional<QString> number) override {
    // For example "saveCaller call-1 Dana +15551234567"; with no name it reads "saveCaller call-1
    // - +15551234567".
    log << QStringLiteral("saveCaller %1 %2 %3")
               .arg(callId.value_or("-"), name.value_or("-"), number.value_or("-"));
    co_return;
  }
  QCoro::Task<> syncCallBubble() override {
    if (bubbleGate) {
      // The coroutine waits on its own copy, which stays valid in its frame even if a test resets
      // bubbleGate meanwhile. Copies share one completion, so completing bubbleGate releases this
      // one too.
      const Completion gate = *bubbleGate;
      co_await gate;
    }
    ++bubbleSyncs;
  }
  void stopRingtone() override { log << QStringLiteral("stopRingtone"); }
  QCoro::Task<> seedIncomingFromNotification(NotificationData p) override {
    log << QStringLiteral("seed ") + p.callId.value_or("-");
    co_return;
  }
  QCoro::Task<> warmSipForIncomingNotification(std::optional<qint64> id) override {
    log << QStringLiteral("warmSip %1").arg(id ? QString::number(*id) : "-");
    co_return;
  }
  QCoro::Task<> markIncomingCallHandledByUser(std::optional<QString> callId, std::optional<qint64> account,
                                              std::optional<QString> caller) override {
    log << QStringLiteral("handledByUser %1 %2 %3")
               .arg(callId.value_or("-"), account ? QString::number(*account) : "-", caller.value_or("-"));
    co_return;
  }
  QCoro::Task<> rejectQuietIncomingNotification(qint64 account, std::optional<QString> callId,
                                                std::optional<QString> caller, bool callWaiting) override {
    // The last word tells the two kinds of quiet alert apart, as in "rejectQuiet 8 sip_secondary_8
    // Dana secondary".
    log << QStringLiteral("rejectQuiet %1 %2 %3 %4")
               .arg(QString::number(account), callId.value_or("-"), caller.value_or("-"),
                    callWaiting ? "waiting" : "secondary");
    co_return;
  }
  QCoro::Task<> clearIncomingAndCallEnded(std::optional<qint64> account, std::optional<QString>,
                                          QList<qint64> keep) override {
    QStringList ids;
    for (qint64 id : keep) ids << QString::number(id);
    // The call id is left out of the line. Account 8 with ids 1 and 2 to keep gives "clear 8
    // keep[1,2]", an empty list "keep[]".
    log << QStringLiteral("clear %1 keep[%2]").arg(account ? QString::number(*account) : "-", ids.join(','));
    co_return;
  }
  QCoro::Task<bool> isLocallyAnsweredCall(NotificationData) override { co_return answeredHere; }
  QCoro::Task<> handleCallAnsweredElsewhere(NotificationData) override {
    log << QStringLiteral("answeredElsewhere");
    co_return;
  }
  QCoro::Task<> dismissIncomingRingingFromRemote(NotificationData, QString reason) override {
    // An empty reason becomes "-", so the line does not end in a bare space.
    log << QStringLiteral("dismissRinging ") + (reason.isEmpty() ? QStringLiteral("-") : reason);
    co_return;
  }
  QCoro::Task<bool> shouldSuppressMissedCall(NotificationData) override { co_return suppressMissed; }
  QCoro::Task<> markMissedCallHandled(std::optional<qint64> account, std::optional<QString>,
                                      std::optional<QString> caller) override {
    log << QStringLiteral("markHandled %1 %2").arg(account ? QString::number(*account) : "-", caller.value_or("-"));
    co_return;
  }
};

// Keeps the two ways of changing the account apart: reloads counts a shell refreshed in place,
// removals a shell controller that was dropped. The tabs stay in the order they were opened, over
// the whole test.
struct FakeShell : test::StandInNotificationShell {
  bool registered = true;
  std::vector<int> tabs;
  int reloads = 0;
  int removals = 0;
  bool isRegistered() const override { return registered; }
  QCoro::Task<> reloadForActiveAccount() override {
    ++reloads;
    co_return;
  }
  void openTab(int tab) override { tabs.push_back(tab); }
  void removeController() override { ++removals; }
};

// Consuming is just counted; the front's pending conversation is not taken, so a test can still
// read it afterwards.
struct FakeFax : test::StandInNotificationFax {
  bool registered = true;
  int consumed = 0;
  bool isRegistered() const override { return registered; }
  void consumePendingOpen() override { ++consumed; }
};

// Numbers are matched as exact text: a name stored under "+15551234567" is not found for
// "5551234567".
struct FakeContacts : test::StandInNotificationContacts {
  std::map<QString, QString> names;
  std::optional<QString> cachedDisplayName(const QString& number) override {
    auto it = names.find(number);
    return it == names.end() ? std::nullopt : std::optional<QString>(it->second);
  }
};

// The action handler is counted and dropped, so no action arrives through this fake; tests call
// onActionReceived themselves.
struct FakeFacility : StandInNotificationFacility {
  std::vector<qint64> cancelled;
  int handlers = 0;
  QCoro::Task<> cancel(qint64 id) override {
    cancelled.push_back(id);
    co_return;
  }
  void setActionHandler(std::function<void(NotificationAction)>) override { ++handlers; }
};

// Id and name set the parts that tell accounts apart, e.g. id 7 gets "token-7"; the organization
// is the same for all. The timezone is the device's own, or empty when it is unknown.
inline UserModel sessionAccount(qint64 id, const char* name, const char* agentState = "online", Json queues = Json::array()) {
  return UserModel::fromJson({{"id", id},
                              {"organization_id", 7},
                              {"token", "token-" + std::to_string(id)},
                              {"name", name},
                              {"email", std::string(name) + "@example.com"},
                              {"agent_state", agentState},
                              {"timezone", deviceTimezoneName().value_or(QString()).toStdString()},
                              {"call_queues", queues}});
}

class NotificationFixture : public ::testing::Test {
 protected:
  // The order follows the pointers: the repository is built on the cache, the sessions on both,
  // the auth service on repository and sessions. The front is registered last, when the ports it
  // calls are in place.
  void SetUp() override {
    Registry& r = Registry::instance();
    cache = std::make_unique<CacheDatasource>(testRoot() + QStringLiteral("/store.json"),
                                              std::make_unique<MemorySecureBackend>(secrets));
    repo = std::make_unique<CacheRepository>(cache.get());
    sessions = new AccountSessionService(cache.get(), repo.get());
    r.put<AccountSessionService>(sessions, {}, RegistryScope::Process);
    r.put<AuthService>(new AuthService(nullptr, repo.get(), sessions), {}, RegistryScope::Process);
    r.put<SystemNotificationService>(new SystemNotificationService(notifier), {}, RegistryScope::Process);
    r.put<NotificationWindow>(window, {}, RegistryScope::Process);
    r.put<NotificationCalls>(calls, {}, RegistryScope::Process);
    r.put<NotificationShell>(shell, {}, RegistryScope::Process);
    r.put<NotificationFax>(fax, {}, RegistryScope::Process);
    r.put<NotificationContacts>(contacts, {}, RegistryScope::Process);
    r.put<LocalNotificationFacility>(facility, {}, RegistryScope::Process);
    r.put<AwesomeNotificationsController>(new AwesomeNotificationsController, {}, RegistryScope::Process);

    for (const char* path : {"/", "/login", "/choose-account", "/nav", "/call", "/fax", "/fax-thread", "/fax-preview",
                             "/calendar"}) {
      // The path is captured as a pointer to a string literal, which outlives the loop. Each page
      // is a bare label without transition, so a route change leaves no animation to wait for.
      navigator.define({.path = path, .build = [path](const QVariant&) { return new QLabel(path); },
                        .transition = PageTransition::None});
    }
    Navigator::setMain(&navigator);
    setLogListener([this](const LogEvent& e) { logs << e.message; });
  }

  // The log listener and the main navigator go first because both refer to members of this
  // fixture. The front is removed before its ports, and auth before sessions; cache and repository
  // are members and outlive the services that point to them.
  void TearDown() override {
    setLogListener(nullptr);
    Navigator::setMain(nullptr);
    Registry& r = Registry::instance();
    r.remove<AwesomeNotificationsController>();
    r.remove<LocalNotificationFacility>();
    r.remove<NotificationContacts>();
    r.remove<NotificationFax>();
    r.remove<NotificationShell>();
    r.remove<NotificationCalls>();
    r.remove<NotificationWindow>();
    r.remove<SystemNotificationService>();
    r.remove<AuthService>();
    r.remove<AccountSessionService>();
  }

  AwesomeNotificationsController& front() { return AwesomeNotificationsController::instance(); }

  // Adds to the sessions already present. The active user can be set once its session exists, and
  // the auth service copies its user from the active session, so it comes last.
  void signIn(std::vector<UserModel> users, qint64 active) {
    for (auto& u : users) awaitSync(sessions->addOrUpdateSession(u));
    awaitSync(sessions->setActiveUser(active));
    AuthService::instance().syncUserFromActiveSession();
  }

  // Runs the event loop and the virtual clock until `done` or `maxMs` of virtual time passed.
  bool runUntil(const std::function<bool()>& done, qint64 maxMs = 10'000) {
    // The condition is checked before the clock moves, so one that already holds costs no virtual
    // time. With maxMs = 500 it is checked at 0, 50, ... 500 and once more after the last step. It
    // needs the virtual clock: a fixture that gave it up must use waitUntil.
    for (qint64 t = 0; t <= maxMs; t += 50) {
      QCoreApplication::processEvents();
      if (done()) return true;
      clock->advance(50);
    }
    QCoreApplication::processEvents();
    return done();
  }

  // Runs a task that waits on the virtual clock to its end (false when it did not end within `maxMs`).
  bool run(QCoro::Task<> task, qint64 maxMs = 10'000) {
    bool done = false;
    // Task and flag are parameters, not captures: a coroutine keeps its parameters in its frame,
    // while captures would vanish with the temporary lambda at the end of this statement.
    auto running = [](QCoro::Task<> t, bool* flag) -> QCoro::Task<> {
      co_await std::move(t);
      *flag = true;
    }(std::move(task), &done);
    return runUntil([&] { return done; }, maxMs);
  }

  bool logged(const QString& text) const {
    for (const QString& line : logs)
      if (line.contains(text)) return true;
    return false;
  }

  // Declared first, so the virtual clock is in place before the other members are built and stays
  // until they are gone. It is optional so that a derived fixture can return to real time.
  std::optional<ScopedVirtualClock> scopedClock{std::in_place};
  // Points into scopedClock, so whoever resets that must clear this pointer too.
  VirtualClock* clock = &**scopedClock;
  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  std::unique_ptr<CacheDatasource> cache;
  std::unique_ptr<CacheRepository> repo;
  AccountSessionService* sessions = nullptr;
  notifications::FakeDesktopNotifier* notifier = new notifications::FakeDesktopNotifier;
  FakeWindow* window = new FakeWindow;
  FakeCalls* calls = new FakeCalls;
  FakeShell* shell = new FakeShell;
  FakeFax* fax = new FakeFax;
  FakeContacts* contacts = new FakeContacts;
  FakeFacility* facility = new FakeFacility;
  QStackedWidget stack;
  // Declared after the stack it is given, and so destroyed before it.
  Navigator navigator{&stack};
  QStringList logs;
};

}  // namespace tolvane::test

// The main window's side of the bubble over a scripted engine, a fake window facility and a stand-in
// bubble on the real in-process channels.

#include "presentation/desktop/call_bubble/desktop_call_bubble_coordinator.h"
#include "presentation/desktop/call_bubble/desktop_call_bubble_host.h"
#include "support/test_environment.h"
#include "ui/call/scripted_call_engine.h"
#include "ui/call_bubble/fake_second_windows.h"

#include "core/clock.h"
#include "core/utils/app_logger.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::settleEvents;

// Answers "sync" as the bubble engine does and keeps what arrived.
struct StandInBubble {
  // The pushes that were accepted, oldest first; a refused one is not added.
  QList<CallBubbleSnapshot> syncs;
  // Read on each delivery, so a test can switch it in the middle of a call.
  bool refuse = false;
  StandInBubble() {
    // The handler captures `this`, which is why the destructor takes it off the channel again.
    // What it throws reaches the sender as the failure of its invoke.
    WindowChannels::instance().setHandler(callBubbleStateChannel(), [this](QString method, QVariant arg) -> QCoro::Task<QVariant> {
      if (method != QLatin1String("sync")) throw ChannelError::notImplemented(method);
      if (refuse) throw ChannelError(ChannelError::Kind::Failed, "refused");
      syncs << CallBubbleSnapshot::fromJson(arg.toMap());
      co_return true;
    });
  }
  ~StandInBubble() { WindowChannels::instance().setHandler(callBubbleStateChannel(), {}); }
  // Sends an action as the bubble does; the reply or the failure's message arrives in the returned text.
  static std::shared_ptr<QString> send(const QString& action) {
    // Shared between the caller and the coroutine, because the reply can arrive after send() has
    // returned. The text stays empty until then, so let the events run before reading it.
    auto outcome = std::make_shared<QString>();
    // The lambda is a temporary that is gone while its coroutine still waits. It therefore
    // captures nothing and takes both values as parameters, which the coroutine's own frame keeps
    // alive.
    [](QString action, std::shared_ptr<QString> outcome) -> QCoro::Task<> {
      try {
        const QVariant reply = co_await WindowChannels::instance().invoke(callBubbleActionsChannel(), action);
        *outcome = reply.toBool() ? "true" : "false";
      } catch (const std::exception& e) {
        *outcome = QString::fromUtf8(e.what());
      }
    }(action, outcome);
    return outcome;
  }
};

class CallBubbleHostTest : public ::testing::Test {
 protected:
  // Runs while the fixture's members still exist, so the coordinator lets go of the host before
  // the host is destroyed.
  void TearDown() override { DesktopCallBubbleCoordinator::reset(); }

  // Runs queued deliveries and the short blur pause.
  void settle() {
    // A delivery can queue another one or start a pause, so events and time take turns. The four
    // rounds add up to 400 ms of virtual time, which also covers the 220 ms slide-out used below.
    for (int i = 0; i < 4; ++i) {
      settleEvents();
      clock->advance(100);
    }
    settleEvents();
  }
  void sync() {
    host.syncWithCallManager();
    settle();
  }
  // Sends the action and returns what came back: "true", "false" or the failure's message. The
  // text is empty if no reply came within settle().
  QString act(const QString& action) {
    const auto outcome = StandInBubble::send(action);
    settle();
    return *outcome;
  }

  ScopedVirtualClock clock;
  test::ScriptedCallEngine engine;
  Observable<int> bars{3};
  test::FakeSecondWindows windows;
  QList<bool> active;
  QList<CallBubbleSheet> sheets;
  int shownMain = 0;
  // Holds on to the engine, the bars and the windows, so these have to be declared above it and
  // are destroyed after it.
  DesktopCallBubbleHost host{engine, bars, windows,
                             CallBubbleMainWindow{.showAndFocus = [this] { ++shownMain; },
                                                  .setBubbleActive = [this](bool on) { active << on; },
                                                  .openSheetAfterNextFrame = [this](CallBubbleSheet s) { sheets << s; }}};
  StandInBubble bubble;
};

TEST_F(CallBubbleHostTest, FirstCallCreatesTheWindowLaterCallsReuseIt) {
  engine.ring("+15550100", "Ada");
  sync();
  // The order matters: the window is created hidden, then shown, and the blur follows the show.
  EXPECT_EQ(windows.log.mid(0, 3), QStringList({R"(create {"businessId":"call_bubble"} hidden)", "show 1",
                                                "method 1 window_blur"}));
  ASSERT_EQ(bubble.syncs.size(), 1);
  EXPECT_TRUE(bubble.syncs.last().incoming);
  EXPECT_TRUE(host.isShown());
  EXPECT_EQ(active, QList<bool>({true}));

  engine.end();
  sync();
  EXPECT_EQ(bubble.syncs.last(), CallBubbleSnapshot::hidden());
  // The bubble is told to slide out before the window is hidden.
  const QStringList after = windows.log.mid(3);
  ASSERT_FALSE(after.isEmpty());
  EXPECT_EQ(after.first(), "method 1 window_hide");
  EXPECT_EQ(after.last(), "hide 1");
  EXPECT_FALSE(host.isShown());
  EXPECT_EQ(active.last(), false);

  windows.log.clear();
  engine.ring("+15550101");
  sync();
  // The second call shows window 1 again under the same id, without creating another.
  EXPECT_EQ(windows.entries("create"), QStringList());
  EXPECT_EQ(windows.entries("show"), QStringList({"show 1"}));
}

TEST_F(CallBubbleHostTest, ForgottenWindowIsFoundAgainNotDuplicated) {
  // A bubble window that exists before this host has made one. The host recognises it by the
  // businessId in its arguments and takes over id 7.
  windows.all << SecondWindowHandle{.id = 7, .arguments = R"({"businessId":"call_bubble"})"};
  engine.ring("+15550100");
  sync();
  EXPECT_EQ(windows.entries("create"), QStringList());
  EXPECT_EQ(host.window()->id, 7);

  // A show that fails makes the host forget the window; the next sync finds the same one.
  DesktopCallBubbleHost other{engine, bars, windows, {}};
  windows.failShow = true;
  other.syncWithCallManager();
  settle();
  EXPECT_FALSE(other.window());
  EXPECT_FALSE(other.isShown());
  windows.failShow = false;
  other.syncWithCallManager();
  settle();
  EXPECT_EQ(other.window()->id, 7);
  EXPECT_EQ(windows.entries("create"), QStringList()) << windows.log.join(" | ").toStdString();
}

TEST_F(CallBubbleHostTest, OnlyRealChangesCrossButReadyAlwaysPushes) {
  engine.state.set({.status = CallStatus::Established, .direction = CallDirection::Outgoing, .remoteNumber = "+15550100"});
  engine.activeSipCall = true;
  sync();
  ASSERT_EQ(bubble.syncs.size(), 1);

  // The level changes but the muted call's meter stays 0: nothing to send.
  engine.state.set(engine.state.value().copyWith({.isMuted = true}));
  // Muting is visible in the bubble, so it counts as a change and brings the second push.
  settle();
  ASSERT_EQ(bubble.syncs.size(), 2);
  engine.level.set(0.5);
  engine.level.set(0.6);
  settle();
  EXPECT_EQ(bubble.syncs.size(), 2);
  // An explicit sync compares with the last snapshot as well and sends nothing when the two are
  // equal.
  sync();
  EXPECT_EQ(bubble.syncs.size(), 2);

  // "ready" pushes although nothing changed, and does so again on the second one, so a bubble that
  // has just started gets its state.
  EXPECT_EQ(act("ready"), "true");
  settle();
  EXPECT_EQ(bubble.syncs.size(), 3);
  EXPECT_EQ(act("ready"), "true");
  settle();
  EXPECT_EQ(bubble.syncs.size(), 4);
  EXPECT_EQ(windows.entries("method 1 window_blur").size(), 3);  // after the show and after each "ready"
}

// A push the bubble did not take is not remembered: the same snapshot goes over at the next chance.
TEST_F(CallBubbleHostTest, FailedPushIsSentAgain) {
  QStringList warnings;
  setLogListener([&](const LogEvent& e) { warnings << e.message; });
  engine.state.set({.status = CallStatus::Established, .direction = CallDirection::Incoming, .remoteNumber = "+15550100"});
  bubble.refuse = true;
  // The push is refused: no snapshot is kept and one warning is logged. The call does not change
  // before the next sync, so the push there happens because the failed one was not remembered.
  sync();
  EXPECT_TRUE(bubble.syncs.isEmpty());
  EXPECT_EQ(warnings.filter("[DesktopCallBubbleHost] push state failed: ").size(), 1);
  bubble.refuse = false;
  sync();
  ASSERT_EQ(bubble.syncs.size(), 1);
  EXPECT_EQ(bubble.syncs.last().number, "+15550100");
  // The listener writes into the local list, so it is removed before that list goes out of scope.
  setLogListener({});
}

TEST_F(CallBubbleHostTest, NewCallDuringSlideOutKeepsTheWindow) {
  engine.ring("+15550100");
  sync();
  // The bubble answers "window_hide" only after its slide-out; meanwhile a new call arrives.
  bool slidOut = false;
  // Takes over window 1's methods: "window_hide" is held for 220 ms of virtual time, the others
  // are answered at once.
  WindowChannels::instance().setHandler(windowMethodChannel(1), [&](QString method, QVariant) -> QCoro::Task<QVariant> {
    if (method == QLatin1String("window_hide")) {
      co_await delay(220);
      slidOut = true;
    }
    co_return true;
  });
  engine.end();
  host.syncWithCallManager();
  // Delivers the hide request without moving the clock, so the slide-out is still under way when
  // the next call rings.
  settleEvents();
  engine.ring("+15550101");
  host.syncWithCallManager();
  settle();
  ASSERT_TRUE(slidOut);
  // The slide-out has finished by now, but the host has to notice the new call after waiting and
  // leave the window up.
  EXPECT_EQ(windows.entries("hide"), QStringList());
  EXPECT_TRUE(host.isShown());
  EXPECT_EQ(bubble.syncs.last().number, "+15550101");
  EXPECT_EQ(active.last(), true);
  WindowChannels::instance().setHandler(windowMethodChannel(1), {});
}

TEST_F(CallBubbleHostTest, EachActionReachesTheEngine) {
  struct Case {
    const char* action;
    AppCallState state;
    QStringList engineActions;
    // Rows that leave out the last two values expect the main window and its sheets to stay
    // untouched.
    int mainShown = 0;
    std::optional<CallBubbleSheet> sheet = std::nullopt;
  };
  const AppCallState established{.status = CallStatus::Established, .direction = CallDirection::Incoming,
                                 .remoteNumber = "+15550100"};
  const AppCallState ringingIn{.status = CallStatus::Ringing, .direction = CallDirection::Incoming};
  const AppCallState ringingOut{.status = CallStatus::Ringing, .direction = CallDirection::Outgoing};
  // The call's state picks the engine action. "reject" turns away the ringing call, or the waiting
  // one once a call is established; "hangup" on an incoming call that still rings becomes a
  // reject.
  const Case cases[] = {
      {"answer", ringingIn, {"answer"}},
      {"reject", ringingIn, {"reject"}},
      {"reject", established, {"rejectWaiting"}},
      {"silence", ringingIn, {"silence"}},
      {"hangup", ringingIn, {"reject"}},
      {"hangup", ringingOut, {"hangup"}},
      {"hangup", established, {"hangup"}},
      {"mute", established, {"mute"}},
      {"hold", established, {"hold"}},
      {"speaker", established, {"speaker"}},
      {"openApp", established, {}, 1},
      {"openKeypad", established, {}, 1, CallBubbleSheet::DtmfKeypad},
      {"openTransfer", established, {}, 1, CallBubbleSheet::TransferType},
      {"openTranscription", established, {}, 1, CallBubbleSheet::VoiceTranscription},
  };
  // This test does not sync, so the handler for the bubble's actions is registered by hand.
  host.ensureActionsHandler();
  for (const auto& c : cases) {
    engine.actions.clear();
    shownMain = 0;
    sheets.clear();
    engine.state.set(c.state);
    EXPECT_EQ(act(c.action), "true") << c.action;
    settle();
    EXPECT_EQ(engine.actions, c.engineActions) << c.action;
    EXPECT_EQ(shownMain, c.mainShown) << c.action;
    // Both sides fall back to DtmfKeypad when there is no sheet, so this line cannot tell "none"
    // from the keypad; the size check below does.
    EXPECT_EQ(sheets.value(0, CallBubbleSheet::DtmfKeypad), c.sheet.value_or(CallBubbleSheet::DtmfKeypad)) << c.action;
    EXPECT_EQ(sheets.size(), c.sheet ? 1 : 0) << c.action;
  }
  // Action names are matched with their case, and an unknown one comes back as a failure.
  EXPECT_EQ(act("Answer"), "not implemented: Answer");
}

TEST_F(CallBubbleHostTest, CloseAtQuit) {
  engine.ring("+15550100");
  sync();
  windows.log.clear();
  host.close();
  settle();
  // The whole log is compared: a window that accepts the close is not hidden as well.
  EXPECT_EQ(windows.log, QStringList({"method 1 window_close"}));
  EXPECT_FALSE(host.window());
  EXPECT_EQ(active.last(), false);

  // A window that cannot be told to close is hidden instead.
  sync();
  windows.log.clear();
  windows.failWindowMethods = true;
  host.close();
  settle();
  EXPECT_EQ(windows.log, QStringList({"method 1 window_close", "hide 1"}));
}

TEST_F(CallBubbleHostTest, CoordinatorSyncsOnEveryCallChangeFromStartOn) {
  engine.ring("+15550100", "Ada");
  // The call rings before the start, so the one sync below comes from start() itself and not from
  // a later change.
  DesktopCallBubbleCoordinator::start(host);
  DesktopCallBubbleCoordinator::start(host);  // once per process
  settle();
  ASSERT_EQ(bubble.syncs.size(), 1);
  EXPECT_EQ(windows.entries("create").size(), 1);
  // Nothing calls the host from here on; the coordinator has to pass on the engine's changes by
  // itself. Three seconds into the call the status reads 00:03.
  engine.establish(3);
  settle();
  EXPECT_FALSE(bubble.syncs.last().incoming);
  EXPECT_EQ(bubble.syncs.last().statusText, "00:03");
  engine.end();
  settle();
  EXPECT_EQ(bubble.syncs.last(), CallBubbleSnapshot::hidden());
  EXPECT_FALSE(host.isShown());
}

}  // namespace
}  // namespace tolvane

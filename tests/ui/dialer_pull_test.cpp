// Pulling a call from another device of the account through the dialer: when a pull may start, what a press
// asks of the engine, the failure texts, and the rows the screen shows for the pullable calls.
#include "dialer_fixture.h"

#include "presentation/screens/dialer/pull_call_rows.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Starts each test with two pullable calls on an idle device. The second one's label equals its
// number, which the row texts depend on.
struct DialerPull : DialerFixture {
  DialerPull() {
    engine.pullable.set({RemoteDeviceCall{.id = "a1", .label = "Casey Doe", .number = "+15125550100"},
                         RemoteDeviceCall{.id = "b2", .label = "600", .number = "600"}});
  }
  // Waits for the pull to end, so while the engine is held it returns only if the press was
  // refused.
  void pull(const QString& id) { QCoro::waitFor(dialer.pullCall(id)); }
};

TEST_F(DialerPull, APullIsBlockedByAnyCallOfThisDeviceOrARingingOne) {
  // One condition to apply to an otherwise idle device, and whether it alone must block a pull.
  struct Case {
    const char* what;
    std::function<void(ScriptedEngine&, DialerController&)> set;
    bool blocked;
  };
  const QList<Case> cases{
      {"idle", [](ScriptedEngine&, DialerController&) {}, false},
      {"a call ended", [](ScriptedEngine& e, DialerController&) { e.setStatus(CallStatus::Ended); }, false},
      {"a call failed", [](ScriptedEngine& e, DialerController&) { e.setStatus(CallStatus::Failed); }, false},
      {"placing a call", [](ScriptedEngine&, DialerController& d) { d.isPlacingCall.set(true); }, true},
      {"connecting", [](ScriptedEngine& e, DialerController&) { e.setStatus(CallStatus::Connecting); }, true},
      {"ringing", [](ScriptedEngine& e, DialerController&) { e.setStatus(CallStatus::Ringing); }, true},
      {"established", [](ScriptedEngine& e, DialerController&) { e.setStatus(CallStatus::Established); }, true},
      {"a call rings in", [](ScriptedEngine& e, DialerController&) { e.incoming.set(true); }, true},
      {"another account's lane has a call", [](ScriptedEngine& e, DialerController&) { e.laneInCall.set(true); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Engine and controller are shared by all cases, so each switch a case may have set is put
    // back; otherwise an earlier block would leak into the next one.
    engine.setStatus(CallStatus::Idle);
    engine.incoming.set(false);
    engine.laneInCall.set(false);
    dialer.isPlacingCall.set(false);
    engine.pulls.clear();
    c.set(engine, dialer);
    EXPECT_EQ(dialer.isPullBlocked(), c.blocked);
    // A blocked device gets no rows at all, rather than two disabled ones.
    EXPECT_EQ(pullRowLooks(dialer).size(), c.blocked ? 0 : 2) << "blocked rows collapse";
    // The pull is asked for even when no row is shown: the controller itself has to refuse it,
    // whatever the screen offers.
    pull("a1");
    EXPECT_EQ(engine.pulls, c.blocked ? QStringList{} : QStringList{"a1"});
  }
}

TEST_F(DialerPull, APressAsksTheEngineOnceAndAFailureShowsItsOwnText) {
  // A pull the lane runs already leaves every press unanswered.
  engine.pulling.set(true);
  engine.pullingId.set("a1");
  pull("b2");
  EXPECT_TRUE(engine.pulls.isEmpty());
  engine.pulling.set(false);
  engine.pullingId.set(std::nullopt);

  // So does a second press while the engine is still deciding on the first.
  engine.holdCalls = true;
  // The first pull has reached the engine and hangs there, as the single entry in pulls shows
  // below.
  QCoro::Task<> first = dialer.pullCall("a1");
  // The engine's pulling flag was reset above and is not set again here, so the press is turned
  // away because the first request is still open.
  pull("b2");
  EXPECT_EQ(engine.pulls, QStringList{"a1"});
  // Set before finish, so that the held pull resumes with this failure.
  engine.result = CallResult::failure("Couldn't pull the call");
  Q_EMIT engine.finish();
  QCoro::waitFor(std::move(first));
  EXPECT_EQ(errors, QStringList{"Call Failed: Couldn't pull the call"});

  // The engine's text stands as it is, even where a placed call's failure would read "Call Ended".
  engine.holdCalls = false;
  errors.clear();
  engine.result = CallResult::failure("SIP 481 Call no longer available");
  pull("b2");
  EXPECT_EQ(errors, QStringList{"Call Failed: SIP 481 Call no longer available"});

  errors.clear();
  engine.result = CallResult::ok();
  pull("a1");
  EXPECT_TRUE(errors.isEmpty());
  // The list covers the whole test: three accepted presses, with neither of the refused presses
  // for b2 among them.
  EXPECT_EQ(engine.pulls, (QStringList{"a1", "b2", "a1"}));
}

TEST_F(DialerPull, AControllerGoneBeforeTheEngineAnswersShowsNothing) {
  engine.holdCalls = true;
  engine.result = CallResult::failure("Couldn't pull the call");
  // Goes through owned because the controller is destroyed two lines down; after that the
  // fixture's dialer reference must not be used.
  QCoro::Task<> running = owned->pullCall("a1");
  owned.reset();
  Q_EMIT engine.finish();
  // The task still has to run to its end without its controller. The errors list belongs to the
  // fixture, so it can be read afterwards.
  QCoro::waitFor(std::move(running));
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DialerPull, RowsNameTheCallByTheDirectoryAndTheNumberOnlyWhenItAddsSomething) {
  // Knows one number only. The spaces around the name check that it is trimmed, and the nullopt
  // for other numbers makes their rows keep the call's label.
  dialer.directoryName = [](const QString& number) -> std::optional<QString> {
    if (number == "+15125550100") return QStringLiteral(" Casey Directory ");
    return std::nullopt;
  };
  engine.pullable.set({RemoteDeviceCall{.id = "a1", .label = "Casey Doe", .number = "+15125550100"},
                       RemoteDeviceCall{.id = "b2", .label = "600", .number = "600"},
                       RemoteDeviceCall{.id = "c3", .label = "(512) 555-0177", .number = "+15125550177"},
                       RemoteDeviceCall{.id = "d4", .label = "Front Desk", .number = std::nullopt}});
  // The directory name replaces "Casey Doe" for a1. For c3 the label (512) 555-0177 and the number
  // +15125550177 differ only by format and the leading 1, so the number is dropped as a repeat.
  const QList<PullRowLook> looks = pullRowLooks(dialer);
  ASSERT_EQ(looks.size(), 4);
  EXPECT_EQ(looks[0], (PullRowLook{.callId = "a1", .name = "Casey Directory", .number = "+15125550100"}));
  EXPECT_EQ(looks[1], (PullRowLook{.callId = "b2", .name = "600", .number = std::nullopt}));
  EXPECT_EQ(looks[2], (PullRowLook{.callId = "c3", .name = "(512) 555-0177", .number = std::nullopt}));
  EXPECT_EQ(looks[3], (PullRowLook{.callId = "d4", .name = "Front Desk", .number = std::nullopt}));

  // A name, a number and whether the number earns its own line beside that name.
  struct Case {
    QString name;
    std::optional<QString> number;
    bool shown;
  };
  // Numbers are compared by their digits, so 5125550100 and +1 (512) 555-0100 count as the same. A
  // blank or missing number is never shown.
  for (const Case& c : QList<Case>{{"Casey", "+15125550100", true},
                                   {"600", "600", false},
                                   {"5125550100", "+1 (512) 555-0100", false},
                                   {"Casey", "  ", false},
                                   {"Casey", std::nullopt, false},
                                   // No digits on either side: still a different text.
                                   {"Casey", "anonymous", true},
                                   {"anonymous", "anonymous", false}})
    EXPECT_EQ(pullRowShowsNumber(c.name, c.number), c.shown) << c.name.toStdString() << " / "
                                                             << c.number.value_or("-").toStdString();

  // While a pull runs every row is dimmed, and only its own row spins.
  engine.pulling.set(true);
  engine.pullingId.set("b2");
  QList<std::pair<bool, bool>> states;
  // Each pair holds pulling first, then enabled, in the order of the pullable calls, so b2 is the
  // second pair.
  for (const PullRowLook& look : pullRowLooks(dialer)) states << std::pair(look.pulling, look.enabled);
  EXPECT_EQ(states, (QList<std::pair<bool, bool>>{{false, false}, {true, false}, {false, false}, {false, false}}));
}

}  // namespace

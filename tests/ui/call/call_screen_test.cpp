/*
 * Runs the call page as a user meets it: a test sets the scripted engine's state, offer or level,
 * clicks the page's own buttons, then reads the labels, the engine's recorded actions and the
 * count of leaves. Engine values set before `open()` are what the page starts from; those set
 * later must reach it while it is shown. Clicks are followed by `settle()` before their effect is
 * checked, and time passes only when the virtual clock is moved.
 */
#include "presentation/screens/call/active_call_view.h"
#include "presentation/screens/call/call_control_sheets.h"
#include "presentation/screens/call/call_controller.h"
#include "presentation/screens/call/call_controls.h"
#include "presentation/screens/call/call_screen.h"
#include "presentation/screens/call/caller_info.h"
#include "presentation/screens/call/control_button.h"
#include "presentation/screens/call/dtmf_keypad.h"
#include "presentation/screens/call/hangup_button.h"
#include "presentation/screens/call/incoming_call_ringing_view.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/dial_keypad.h"
#include "presentation/widgets/toast.h"
#include "presentation/widgets/waiting_call_banner.h"
#include "call_screen_fixture.h"

#include "core/clock.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/overlay.h"

#include <QTest>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

using namespace tolvane;
using namespace tolvane::test;

namespace {

TEST_F(CallScreenFixture, RingingAnsweredEstablishedEndedLeavesOneSecondLater) {
  engine.ring("+15550100", "Front Desk");
  open();
  // `ASSERT` stops the test here, since the checks that follow read the ringing view and mean
  // nothing if another one is shown.
  ASSERT_EQ(screen->shownView(), ringing());
  EXPECT_EQ(ringing()->nameLabel()->text(), "Front Desk");
  EXPECT_EQ(ringing()->numberLabel()->text(), "+15550100");
  EXPECT_TRUE(engine.actions.contains("ringtone"));

  ringing()->acceptButton()->click();
  settle();
  EXPECT_TRUE(engine.actions.contains("answer"));
  // 65 seconds are one minute and five seconds, "01:05"; the full hour below stays in minutes as
  // "60:00".
  engine.establish(65);
  ASSERT_EQ(screen->shownView(), active());
  EXPECT_EQ(active()->callerInfo()->nameLabel()->text(), "Front Desk");
  EXPECT_EQ(active()->callerInfo()->numberLabel()->text(), "+15550100");
  EXPECT_EQ(status(), "01:05");
  engine.establish(3600);
  EXPECT_EQ(status(), "60:00");

  engine.end();
  EXPECT_EQ(status(), "Call Ended");
  // Stops one millisecond short, so the two steps together pin the leave to exactly 1000 ms after
  // the end.
  clock->advance(999);
  EXPECT_EQ(leaves, 0);
  clock->advance(1);
  EXPECT_EQ(leaves, 1);
  clock->advance(5000);
  EXPECT_EQ(leaves, 1) << "the later leave check finds the shell on top";
}

TEST_F(CallScreenFixture, OutgoingCallStaysUntilItEndsThenLeaves) {
  // The state is set directly because `ring()` makes an incoming call. The heading is in place
  // before the page opens and reads it.
  engine.state.set({.status = CallStatus::Connecting, .direction = CallDirection::Outgoing, .remoteNumber = "204"});
  engine.fromHeading = "Dialing from Sales";
  open();
  EXPECT_EQ(status(), "Connecting...");
  EXPECT_EQ(active()->callerInfo()->fromLabel()->text(), "Dialing from Sales");
  // `copyWith` keeps the direction and the number, so only the status and the error change. The
  // raw "404 Not Found" must not reach the user, who reads "Call Ended".
  engine.state.set(engine.state.value().copyWith({.status = CallStatus::Failed, .errorMessage = "404 Not Found"}));
  // 900 ms and then 100 ms: the page is still there shortly before the full second and gone at it.
  clock->advance(900);
  EXPECT_EQ(status(), "Call Ended");
  EXPECT_EQ(leaves, 0);
  clock->advance(100);
  EXPECT_EQ(leaves, 1);
}

TEST_F(CallScreenFixture, IdleOutgoingStateIsNotRemovedByTheLeaveCheck) {
  // An outgoing call that is still idle has not ended, so the page must wait for it, however long
  // the clock runs.
  engine.state.set({.status = CallStatus::Idle, .direction = CallDirection::Outgoing});
  open();
  clock->advance(5000);
  EXPECT_EQ(leaves, 0);
  // With a default state there is no call left, and minimising must not count as leaving.
  engine.state.set({});
  controller->minimizeCall();
  EXPECT_EQ(leaves, 0) << "nothing to minimise while idle";
}

TEST_F(CallScreenFixture, RejectShowsAnEmptyPageAndLeaves) {
  engine.ring("+15550100");
  open();
  ringing()->declineButton()->click();
  settle();
  // A string filter matches any action that contains the text, so this also rules out a
  // "rejectWaiting" beside the single "reject".
  EXPECT_EQ(engine.actions.filter("reject").size(), 1);
  // The engine's reject: the flag first, then the idle call without an offer.
  engine.offer.set({.isRejecting = true});
  engine.activeSipCall = false;
  engine.state.set({});
  // Between the rejection and the leave a second later the page is blank, not back on the ringing
  // or active view.
  EXPECT_EQ(screen->shownView(), screen->emptyView());
  clock->advance(1000);
  EXPECT_EQ(leaves, 1);
}

TEST_F(CallScreenFixture, WaitingCallShowsTheBannerAndItsDeclineRejectsOnlyIt) {
  // The call is already established when the page opens, so the offer set later can only be a
  // second call.
  engine.ring("+15550100", "Front Desk");
  engine.establish(30);
  open();
  // Asked relative to the screen, so the answer depends on the banner and its parents up to there,
  // not on the window being shown.
  EXPECT_FALSE(active()->waitingBanner()->isVisibleTo(screen));
  engine.offer.set({.isIncomingCall = true, .callerNumber = "+12025550143", .callerDisplay = "Pat Lane"});
  ASSERT_EQ(screen->shownView(), active()) << "a waiting call never takes the ringing view";
  EXPECT_TRUE(active()->waitingBanner()->isVisibleTo(screen));
  EXPECT_EQ(active()->waitingBanner()->nameLabel()->text(), "Pat Lane");
  EXPECT_EQ(active()->waitingBanner()->numberLabel()->text(), "+12025550143");
  active()->waitingBanner()->declineButton()->click();
  settle();
  EXPECT_EQ(engine.actions.filter("rejectWaiting").size(), 1);
  // Anchored at both ends, because a plain filter for "reject" would also match the
  // "rejectWaiting" recorded just above.
  EXPECT_EQ(engine.actions.filter(QRegularExpression("^reject$")).size(), 0);
}

TEST_F(CallScreenFixture, QueuedAnswerOrDeclineShowsActiveLayoutAndHangupRejects) {
  const std::pair<const char*, const char*> cases[] = {{"PICKUP", "Connecting..."}, {"DISCONNECT", "Disconnecting..."}};
  for (const auto& [action, text] : cases) {
    engine.actions.clear();
    engine.offer.set({.isIncomingCall = true, .isAwaitingSip = true, .callerNumber = "+15550100",
                      .pendingAction = QString::fromLatin1(action)});
    // The page opens in the first round only. In the second it is already up and has to follow the
    // change from "PICKUP" to "DISCONNECT".
    if (!screen) open();
    // Cleared again because opening the page or setting the offer can record actions of its own,
    // and the comparison below is with the whole list.
    engine.actions.clear();
    ASSERT_EQ(screen->shownView(), active()) << action;
    EXPECT_EQ(status(), text);
    active()->hangupButton()->click();
    settle();
    // Hanging up a call that is not yet connected has to reject the offer and do nothing else.
    EXPECT_EQ(engine.actions, QStringList{"reject"}) << action;
  }
}

TEST_F(CallScreenFixture, SetupErrorOffersTryAgainAndClose) {
  engine.offer.set({.isIncomingCall = true, .isAwaitingSip = true, .setupError = "Could not reach the phone system"});
  open();
  ASSERT_EQ(screen->shownView(), ringing());
  EXPECT_EQ(ringing()->errorLabel()->text(), "Could not reach the phone system");
  // With an error showing, the retry button takes the place of accept, and decline only closes.
  EXPECT_FALSE(ringing()->acceptButton()->isVisibleTo(ringing()));
  EXPECT_EQ(ringing()->declineButton()->text(), "Close");
  EXPECT_FALSE(ringing()->isSpinnerShown());
  ringing()->retryButton()->click();
  settle();
  EXPECT_TRUE(engine.actions.contains("retry"));

  // The offer is replaced whole, so leaving out `setupError` clears it: the spinner and the accept
  // button come back.
  engine.offer.set({.isIncomingCall = true, .isAwaitingSip = true});
  EXPECT_TRUE(ringing()->isSpinnerShown());
  EXPECT_EQ(ringing()->statusLabel()->text(), "Connecting call...");
  EXPECT_TRUE(ringing()->acceptButton()->isVisibleTo(ringing()));
}

TEST_F(CallScreenFixture, FailedAnswerShowsTheEnginesSentence) {
  engine.ring("+15550100");
  // Set before the click, since it is the result the engine gives for the answer.
  engine.answerResult = CallResult::failure("End your current call first to answer this one.");
  open();
  ringing()->acceptButton()->click();
  settle();
  // Stops the test when no toast is up, as the next line reads through the pointer.
  ASSERT_TRUE(Toast::current());
  EXPECT_EQ(Toast::current()->title, "End your current call first to answer this one.");
}

TEST_F(CallScreenFixture, MuteAndHoldShowOnTheControlsAndDropTheLevel) {
  engine.ring("+15550100");
  engine.establish();
  // Set before the page opens, so the first check shows that the button picks up a level already
  // there and does not wait for a change.
  engine.level.set(0.6);
  open();
  CallControls* controls = active()->controls();
  EXPECT_DOUBLE_EQ(controls->mute()->targetLevel(), 0.6);
  controls->mute()->onTap();
  controls->hold()->onTap();
  settle();
  // Only the last two entries are compared, because the call set up before may have recorded
  // actions of its own.
  EXPECT_EQ(engine.actions.mid(engine.actions.size() - 2), (QStringList{"mute", "hold"}));

  engine.state.set(engine.state.value().copyWith({.isMuted = true}));
  EXPECT_EQ(controls->mute()->icon(), icons::micOff);
  EXPECT_DOUBLE_EQ(controls->mute()->targetLevel(), 0.0);
  // Unmuted but on hold: the icon returns to the open microphone while the level stays at zero, so
  // either state alone is enough to silence the meter.
  engine.state.set(engine.state.value().copyWith({.isMuted = false, .isOnHold = true}));
  EXPECT_EQ(controls->mute()->icon(), icons::mic);
  EXPECT_DOUBLE_EQ(controls->mute()->targetLevel(), 0.0) << "no level while on hold";
  EXPECT_EQ(controls->hold()->label(), "Resume");
  EXPECT_TRUE(controls->hold()->isActive());
  // The level itself was never changed, so 0.6 comes back as soon as neither state holds it down.
  engine.state.set(engine.state.value().copyWith({.isOnHold = false}));
  EXPECT_DOUBLE_EQ(controls->mute()->targetLevel(), 0.6);
  // 0.603 is only 0.003 away from the shown 0.6, below the threshold, so the button keeps its old
  // target.
  engine.level.set(0.603);
  EXPECT_DOUBLE_EQ(controls->mute()->targetLevel(), 0.6) << "jitter under 0.004 is ignored";
}

// The meter changes several times a second and the call timer every second: neither may re-polish the caller
// block (style sheets set again) or re-lay out the view, and the level still reaches the mute button.
TEST_F(CallScreenFixture, LevelAndTimerTicksTouchOnlyWhatChanged) {
  // Counts the style changes of the labels it watches. Returning false lets each event go on to
  // its label as usual.
  struct StyleCount : QObject {
    int changes = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::StyleChange) ++changes;
      return false;
    }
  } styles;
  engine.ring("+15550100");
  engine.establish();
  open();
  settle();
  CallerInfo* caller = active()->callerInfo();
  // Installed after the page has opened and settled, so the styling done while it is built is not
  // counted.
  for (QLabel* label : {caller->nameLabel(), caller->numberLabel(), caller->statusLabel(), caller->fromLabel()})
    label->installEventFilter(&styles);
  // An empty `level` or `seconds` means that value is left alone in the step; `muted` is always
  // the wanted state.
  struct Step {
    const char* name;
    std::optional<double> level;
    std::optional<int> seconds;
    bool muted;
    double shown;
  };
  // The level rises to 0.8 while muted and shows as 0.0. The unmute step sets no level, so the 0.8
  // it expects must have been kept in the meantime.
  const Step steps[] = {
      {"level", 0.6, {}, false, 0.6},       {"timer tick", {}, 1, false, 0.6}, {"level falls", 0.3, {}, false, 0.3},
      {"muted", {}, {}, true, 0.0},         {"level while muted", 0.8, {}, true, 0.0},
      {"unmuted", {}, {}, false, 0.8},      {"timer tick", {}, 2, false, 0.8},
  };
  for (const Step& step : steps) {
    if (step.level) engine.level.set(*step.level);
    // The state is set only for a timer tick or a change of mute, so a pure level step reaches the
    // button without any state change.
    if (step.seconds || step.muted != engine.state.value().isMuted)
      engine.state.set(engine.state.value().copyWith(
          {.durationSeconds = step.seconds.value_or(engine.state.value().durationSeconds), .isMuted = step.muted}));
    settle();
    EXPECT_DOUBLE_EQ(active()->controls()->mute()->targetLevel(), step.shown) << step.name;
  }
  // Checked once after all the steps: not one of them may have restyled a label of the caller
  // block.
  EXPECT_EQ(styles.changes, 0);
}

TEST_F(CallScreenFixture, ConferenceShowsTheRawNumberAndConference) {
  // The directory knows this number as "Room", yet a conference must show the number itself, with
  // "Conference" on the second line.
  engine.directory.insert("88001", "Room");
  engine.state.set({.status = CallStatus::Established, .direction = CallDirection::Outgoing, .remoteNumber = "88001",
                    .transferType = TransferType::Conference, .transferStatus = TransferStatus::Completed});
  open();
  EXPECT_EQ(active()->callerInfo()->nameLabel()->text(), "88001");
  EXPECT_EQ(active()->callerInfo()->numberLabel()->text(), "Conference");
}

TEST_F(CallScreenFixture, CallerBlockNamesFromDirectoryThenNetworkThenNumber) {
  // Opened before there is a call, so each case below arrives as a change to the same page and
  // must replace what the one before it left.
  open();
  struct Case {
    std::optional<QString> directory, network;
    QString number, name, second;
  };
  const Case cases[] = {
      {"Dana Whit", "DANA W", "+15550100", "Dana Whit", "+15550100"},
      {std::nullopt, "Front Desk", "+15550100", "Front Desk", "+15550100"},
      {std::nullopt, "(202) 555-0143", "+12025550143", "+12025550143", ""},
      {std::nullopt, std::nullopt, "+15550100", "+15550100", ""},
  };
  for (const Case& c : cases) {
    // Three of the cases share a number, so a directory name left from the first would show up in
    // the others. The entry is also in place before the state that triggers the lookup.
    engine.directory.clear();
    if (c.directory) engine.directory.insert(c.number, *c.directory);
    engine.state.set({.status = CallStatus::Established, .remoteNumber = c.number, .remoteName = c.network});
    EXPECT_EQ(active()->callerInfo()->nameLabel()->text(), c.name);
    // The second line appears only when the first holds a name. When the number itself is the
    // heading it is hidden, so the number does not show twice.
    EXPECT_EQ(active()->callerInfo()->numberLabel()->isVisibleTo(screen), !c.second.isEmpty()) << c.name.toStdString();
    if (!c.second.isEmpty()) {
      EXPECT_EQ(active()->callerInfo()->numberLabel()->text(), c.second);
    }
  }
  // With neither a name nor a number there is nothing to fall back on but a fixed word.
  engine.state.set({.status = CallStatus::Established});
  EXPECT_EQ(active()->callerInfo()->nameLabel()->text(), "Unknown");
}

// Starts each test with an established call on an open page, the setting in which the keypad sheet
// is used.
struct KeypadSheetFixture : CallScreenFixture {
  KeypadSheetFixture() {
    engine.ring("+15550100");
    engine.establish(10);
    open();
  }
  DtmfKeypad* sheet() const { return window.findChild<DtmfKeypad*>(); }
  // A closed sheet still counts until its deferred deletion has run, so call `settle()` before
  // counting.
  int sheets() const { return window.findChildren<DtmfKeypad*>().size(); }
};

TEST_F(KeypadSheetFixture, OneSheetShowsTheSentDigitsAndStartsEmptyEachTime) {
  // Two taps with no `settle()` between them: the second comes before queued work has run and
  // still must not add a sheet.
  active()->controls()->keypad()->onTap();
  active()->controls()->keypad()->onTap();
  settle();
  ASSERT_EQ(sheets(), 1);
  for (const char* digit : {"1", "2", "#"}) sheet()->keypad()->key(digit)->onTap();
  EXPECT_EQ(sheet()->shownDigits(), "12#");
  EXPECT_EQ(engine.tones, (QStringList{"1", "2", "#"}));

  sheet()->hideButton()->click();
  settle();
  EXPECT_EQ(sheets(), 0);
  EXPECT_FALSE(controller->isKeypadOpen.value());
  // Opened by the function this time and not by the button. The digits 12# belonged to the closed
  // sheet and must not carry over.
  showDtmfKeypadSheet(*controller);
  settle();
  ASSERT_EQ(sheets(), 1);
  EXPECT_EQ(sheet()->shownDigits(), "");
}

// The sheet lies over the lower controls and must hide them, or a click aimed at a button seen through it
// lands on a key; it ends above the hang-up button, which stays in reach: a key where the hang-up button was
// is what a user reaching for it would press.
TEST_F(KeypadSheetFixture, TheSheetIsOpaqueOverTheControlsAndLeavesTheHangupButtonInReach) {
  showDtmfKeypadSheet(*controller);
  settle();
  ASSERT_EQ(sheets(), 1);
  // Both areas are mapped to window coordinates, as rectangles relative to different parents
  // cannot be compared.
  const QRect sheetArea(sheet()->mapTo(&window, QPoint(0, 0)), sheet()->size());
  HangupButton* hangupButton = active()->hangupButton();
  const QRect hangupArea(hangupButton->mapTo(&window, QPoint(0, 0)), hangupButton->size());
  EXPECT_FALSE(sheetArea.intersects(hangupArea));
  // `childAt` returns the innermost widget at the point, which may be a child of the button, so an
  // ancestor is accepted too.
  QWidget* under = window.childAt(hangupArea.center());
  EXPECT_TRUE(under == hangupButton || hangupButton->isAncestorOf(under));
  // Whatever the sheet covers of the controls does not show through it.
  const QWidget* controls = active()->controls();
  const QRect controlsArea(controls->mapTo(&window, QPoint(0, 0)), controls->size());
  // If the two did not overlap, the pixel check below would say nothing about what shows through,
  // so the test stops here.
  ASSERT_TRUE(sheetArea.intersects(controlsArea));
  const QImage shown = window.grab().toImage();
  const qreal ratio = shown.devicePixelRatio();
  // A point of the sheet that no key or label covers: its side margin beside the keys.
  const QPoint margin(sheetArea.left() + 4, sheetArea.intersected(controlsArea).center().y());
  // The grabbed image is in device pixels: at a ratio of 2, a point at x = 4 in the window is at x
  // = 8 in the image.
  EXPECT_EQ(shown.pixelColor(margin * ratio).rgb(), palette::background().rgb());

  // Reaching for the hang-up button ends the call and takes the sheet away.
  QTest::mouseClick(hangupButton, Qt::LeftButton, {}, hangupButton->rect().center());
  settle();
  EXPECT_EQ(sheets(), 0);
}

TEST_F(KeypadSheetFixture, SheetStaysForAWaitingCallAndClosesWhenTheCallEnds) {
  showDtmfKeypadSheet(*controller);
  settle();
  // Only the offer changes and the established call stays as it is, which is what makes this a
  // waiting call.
  engine.offer.set({.isIncomingCall = true, .callerNumber = "+12025550143", .callerDisplay = "Pat Lane"});
  settle();
  EXPECT_EQ(sheets(), 1) << "a waiting call does not close the keypad";
  engine.end();
  // Checked before `settle()`: the flag drops as soon as the call ends, while the sheet itself
  // goes with the queued work.
  EXPECT_FALSE(controller->isKeypadOpen.value());
  settle();
  EXPECT_EQ(sheets(), 0);
}

TEST_F(KeypadSheetFixture, SheetClosesWhenANewIncomingCallRings) {
  showDtmfKeypadSheet(*controller);
  settle();
  // Unlike an offer on its own, `ring()` puts the call itself into ringing, so the page needs the
  // space for the ringing view and the keypad must go.
  engine.ring("+12025550143");
  settle();
  EXPECT_EQ(sheets(), 0);
  EXPECT_FALSE(controller->isKeypadOpen.value());
}

// Tests the banner by itself; visibility is asked relative to it, so it never has to be shown.
TEST(WaitingCallBannerTest, NameAndNumberLines) {
  WaitingCallBanner banner({}, false);
  // A blank name becomes "Unknown", and the number then has to stay visible, as it is all that
  // tells who is calling.
  banner.setCaller("  ", "+15550100");
  EXPECT_EQ(banner.nameLabel()->text(), "Unknown");
  EXPECT_TRUE(banner.numberLabel()->isVisibleTo(&banner));
  EXPECT_EQ(banner.numberLabel()->text(), "+15550100");
  banner.setCaller("(202) 555-0143", "+12025550143");
  EXPECT_FALSE(banner.numberLabel()->isVisibleTo(&banner)) << "the same number in another format";
  // A blank number leaves no empty second line under the name.
  banner.setCaller("Pat Lane", "  ");
  EXPECT_FALSE(banner.numberLabel()->isVisibleTo(&banner));
}

}  // namespace

// The transfer sheets' forms and the in-call controller's transfers over a scripted engine.

#include "cache/await_sync.h"
#include "call_screen_fixture.h"

#include "models/contact_phone_utils.h"
#include "presentation/screens/call/call_control_sheets.h"
#include "presentation/screens/call/call_controls.h"
#include "presentation/screens/call/control_button.h"
#include "presentation/screens/call/transfer_call_sheet.h"
#include "presentation/screens/call/transfer_number.h"
#include "presentation/screens/call/transfer_type_sheet.h"
#include "presentation/screens/dialer/dial_buttons.h"
#include "presentation/widgets/dial_keypad.h"
#include "presentation/widgets/elided_label.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Sends the characters one by one. One that the keypad has a key for goes through that key's
// onTap, as a real tap would; one without a key goes straight to onDigitPressed, so a string can
// hold characters the pad does not show. onTap is called unchecked and must be set.
void typeKeys(TransferCallSheet& sheet, const QString& keys) {
  for (QChar key : keys) sheet.keypad()->key(QString(key)) ? sheet.keypad()->key(QString(key))->onTap()
                                                           : sheet.onDigitPressed(QString(key));
}

// Records the sheet's callbacks in `calls` in the order they fire, so one list comparison checks
// the calls, their arguments and that nothing else was sent. The callbacks capture `this`, so a
// probe has to outlive its sheet; the tests declare it first.
struct SheetProbe {
  QStringList calls;
  // Maps a number to the reason for refusing it. It is read at the time of the call, so entries
  // added after actions() count too.
  QHash<QString, QString> blocked;
  TransferCallActions actions() {
    return {.blockReason = [this](const QString& n) -> std::optional<QString> {
              if (blocked.contains(n)) return blocked.value(n);
              return std::nullopt;
            },
            .onCancel = [this] { calls << "cancel"; },
            .onTransfer = [this](const QString& n) { calls << "transfer:" + n; },
            .onComplete = [this] { calls << "complete"; },
            .onConference = [this] { calls << "conference"; },
            .onEndTransferCall = [this] { calls << "end"; },
            .onDtmf = [this](const QString& d) { calls << "dtmf:" + d; }};
  }
};

// Each row gets a fresh sheet and compares three things that can differ: the text in the field,
// the number handed over and the reason shown when the transfer is refused.
TEST(TransferCallSheetTest, NumberEntryNormalisesHandsOverAndExplainsABlock) {
  // The expected texts below rest on the US country, so the test stops here if the default is
  // another one.
  const DialCountry us = defaultDialCountry();
  ASSERT_EQ(us.code, "US");
  struct Case {
    const char* name;
    const char* keys;
    bool registered;
    const char* field;
    // What effectiveNumber() returns and onTransfer receives, as opposed to `field`, the text the
    // user sees.
    QString handedOver;
    const char* blockText;  // nullptr: the main button is enabled when a number is there
  };
  // In the first row the field drops the leading 1 of 15551234567 and shows 5551234567, while the
  // number handed over carries the country again as +15551234567. The short 1234 gets no prefix in
  // either place.
  const Case cases[] = {
      {"eleven NANP digits lose the leading 1", "15551234567", true, "5551234567", "+15551234567", nullptr},
      {"an extension stays bare", "1234", true, "1234", "1234", nullptr},
      {"a feature code is never rewritten", "*72", true, "*72", ContactPhoneUtils::prepareDialNumber("*72"), nullptr},
      {"a hash code too", "#123", true, "#123", ContactPhoneUtils::prepareDialNumber("#123"), nullptr},
      {"a second plus is ignored", "++442071838750", true, "+442071838750",
       ContactPhoneUtils::prepareDialNumber("+442071838750"), nullptr},
      {"a refused target", "201", true, "201", "201", "Cannot transfer to your own extension"},
      {"not registered", "1234", false, "1234", "1234", "You must be registered with the phone service to transfer."},
      {"nothing typed", "", false, "", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetProbe probe;
    // The refusal is registered for all rows but matches the 201 row alone. The unregistered 1234
    // row gets its text from the sheet itself, as the probe has no reason for that number.
    probe.blocked.insert("201", "Cannot transfer to your own extension");
    TransferCallSheet sheet(TransferAction::Attended, us, probe.actions());
    sheet.setInputs({.registered = c.registered});
    typeKeys(sheet, QString::fromLatin1(c.keys));
    EXPECT_EQ(sheet.field()->text(), c.field);
    EXPECT_EQ(sheet.effectiveNumber(), c.handedOver);
    EXPECT_EQ(sheet.mainButton()->text(), "Call");
    // With nothing typed the button is disabled although no reason is shown, even while
    // unregistered. An empty number therefore has to be told apart from a blocked one.
    const bool hasNumber = !c.handedOver.isEmpty();
    EXPECT_EQ(sheet.mainButton()->isEnabled(), hasNumber && !c.blockText);
    EXPECT_EQ(sheet.blockLabel()->isVisibleTo(&sheet), c.blockText != nullptr);
    if (c.blockText) {
      EXPECT_EQ(sheet.blockLabel()->text(), c.blockText);
    }
    // Qt ignores click() on a disabled button, so the same click checks both outcomes: one
    // transfer where the button is enabled and an empty list where it is not.
    sheet.mainButton()->click();
    EXPECT_EQ(probe.calls, hasNumber && !c.blockText ? QStringList{"transfer:" + c.handedOver} : QStringList{});
  }
}

TEST(TransferCallSheetTest, PlusHidesTheCountryAndBackspaceErasesOrClears) {
  SheetProbe probe;
  TransferCallSheet sheet(TransferAction::Blind, defaultDialCountry(), probe.actions());
  sheet.setInputs({.registered = true});
  EXPECT_EQ(sheet.mainButton()->text(), "Transfer");
  EXPECT_FALSE(sheet.mainButton()->isEnabled());
  // A leading plus already names the country, so the country button goes away and the text is
  // centred.
  typeKeys(sheet, "+44");
  EXPECT_FALSE(sheet.countryButton()->isVisibleTo(&sheet));
  EXPECT_TRUE(sheet.field()->alignment() & Qt::AlignHCenter);
  sheet.field()->setCursorPosition(0);
  // Without the plus the country button returns and the text is left-aligned. setText also moves
  // the cursor to the end, so the backspace click below takes the last digit and leaves "4".
  sheet.field()->setText("44");
  EXPECT_TRUE(sheet.countryButton()->isVisibleTo(&sheet));
  EXPECT_TRUE(sheet.field()->alignment() & Qt::AlignLeft);
  sheet.backspaceButton()->click();
  EXPECT_EQ(sheet.field()->text(), "4");
  typeKeys(sheet, "4207");
  ASSERT_TRUE(sheet.backspaceButton()->onLongPress);
  // The field holds 44207 by now. The long press is called directly, without waiting for a press
  // timer, and clears the whole text where a click erased one digit.
  sheet.backspaceButton()->onLongPress();
  EXPECT_EQ(sheet.field()->text(), "");
  EXPECT_FALSE(sheet.mainButton()->isEnabled());
  sheet.closeButton()->click();
  // The whole list is compared, so this also shows that typing, erasing and clearing sent nothing.
  EXPECT_EQ(probe.calls, QStringList{"cancel"});
}

// A status together with a target switches the sheet from number entry to the call card. The rows
// check which buttons, texts and time that card shows for a transfer kind and status.
TEST(TransferCallSheetTest, SecondLegFormsFollowTheStatus) {
  struct Case {
    TransferAction action;
    TransferStatus status;
    const char* statusText;
    // `actionsShown` stands for the end button, `finishShown` for the complete and conference
    // buttons together. A finished consultation needs a connected second leg, so just the
    // Consulting row sets the latter.
    bool actionsShown, finishShown;
    // The text is compared even where the button is hidden, so the blind row still expects
    // "Cancel".
    const char* endText;
    // Null means the time label must be hidden. All rows pass 65 elapsed seconds, so the
    // Consulting row alone showing 01:05 proves that the status decides, not the value.
    const char* time;
  };
  const Case cases[] = {
      {TransferAction::Attended, TransferStatus::Initiating, "Calling...", true, false, "Cancel", nullptr},
      {TransferAction::Attended, TransferStatus::Consulting, "Connected", true, true, "End Transfer Call", "01:05"},
      {TransferAction::Attended, TransferStatus::Transferring, "Transferring...", true, false, "Cancel", nullptr},
      {TransferAction::Attended, TransferStatus::Failed, "Transfer Failed", true, false, "Cancel", nullptr},
      {TransferAction::Blind, TransferStatus::Transferring, "Transferring...", false, false, "Cancel", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statusText);
    SheetProbe probe;
    TransferCallSheet sheet(c.action, defaultDialCountry(), probe.actions());
    sheet.setInputs({.status = c.status, .target = "+15550199", .elapsedSeconds = 65, .registered = true});
    EXPECT_EQ(sheet.titleLabel()->text(), title(c.action));
    EXPECT_EQ(sheet.statusLabel()->text(), c.statusText);
    EXPECT_FALSE(sheet.numberEntry()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.callCard()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.targetLabel()->text(), "+15550199");
    EXPECT_FALSE(sheet.closeButton()->isEnabled());
    EXPECT_EQ(sheet.closeButton()->toolTip(), "Cannot close while a consultation or transfer leg is active.");
    EXPECT_EQ(sheet.endButton()->isVisibleTo(&sheet), c.actionsShown);
    EXPECT_EQ(sheet.completeButton()->isVisibleTo(&sheet), c.finishShown);
    EXPECT_EQ(sheet.conferenceButton()->isVisibleTo(&sheet), c.finishShown);
    EXPECT_EQ(sheet.endButton()->text(), c.endText);
    EXPECT_EQ(sheet.timeLabel()->isVisibleTo(&sheet), c.time != nullptr);
    if (c.time) {
      EXPECT_EQ(sheet.timeLabel()->text(), c.time);
    }
  }

  // Without a target the status alone does not make a second leg.
  SheetProbe probe;
  TransferCallSheet sheet(TransferAction::Attended, defaultDialCountry(), probe.actions());
  sheet.setInputs({.status = TransferStatus::Consulting, .registered = true});
  EXPECT_TRUE(sheet.numberEntry()->isVisibleTo(&sheet));
  EXPECT_TRUE(sheet.closeButton()->isEnabled());
  EXPECT_EQ(sheet.closeButton()->toolTip(), "Cancel");
}

// The same keypad serves two purposes. Before the second leg its keys build the number; once a
// consultation with a target runs they become tones, and the typed number must stay as it was.
TEST(TransferCallSheetTest, DigitsDuringAConsultationGoAsTonesAndLeaveTheField) {
  SheetProbe probe;
  TransferCallSheet sheet(TransferAction::Attended, defaultDialCountry(), probe.actions());
  sheet.setInputs({.registered = true});
  typeKeys(sheet, "305");
  // The same sheet gets new inputs instead of being rebuilt, so the text typed before has to
  // survive the switch of form.
  sheet.setInputs({.status = TransferStatus::Consulting, .target = "305", .registered = true});
  typeKeys(sheet, "1#");
  EXPECT_EQ(sheet.field()->text(), "305");
  // The list starts with the tone for 1, which also shows that typing 305 earlier sent no tones.
  EXPECT_EQ(probe.calls, (QStringList{"dtmf:1", "dtmf:#"}));
  sheet.completeButton()->click();
  sheet.conferenceButton()->click();
  sheet.endButton()->click();
  // mid(2) skips the two tones checked above and leaves the three button actions in click order.
  EXPECT_EQ(probe.calls.mid(2), (QStringList{"complete", "conference", "end"}));
}

TEST(TransferNumberTest, ConsultationTimeReadsMinutesAndSeconds) {
  // Minutes are not carried into hours: 6000 seconds are 100 minutes and read 100:00, so the text
  // can grow past five characters.
  const std::pair<qint64, const char*> cases[] = {{0, "00:00"}, {65, "01:05"}, {75, "01:15"}, {6000, "100:00"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(formatConsultationTime(seconds), text) << seconds;
}

// The in-call page with the transfer sheets over the overlay.
struct TransferFlow : CallScreenFixture {
  // The call is established before the page opens, because the transfer sheets do not open on a
  // call that is still ringing.
  TransferFlow() {
    engine.ring("+15550100", "Front Desk");
    engine.establish(30);
    open();
  }
  // Searches the window anew by type and gives null when there is none. Sheets come and go during
  // a test, so look one up again instead of keeping the pointer, and settle first so that a
  // closing sheet has left the widget tree.
  template <typename T>
  T* sheet() const {
    return window.findChild<T*>();
  }
  // Goes through the real controls: transfer button, type sheet, then the call sheet. A failed
  // ASSERT here returns from this helper but not from the test that called it, so the test's later
  // lines still run.
  void chooseKind(TransferAction action) {
    active()->controls()->transfer()->onTap();
    settle();
    ASSERT_TRUE(sheet<TransferTypeSheet>());
    sheet<TransferTypeSheet>()->option(action)->click();
    settle();
    ASSERT_FALSE(sheet<TransferTypeSheet>()) << "the type sheet closes on a choice";
    ASSERT_TRUE(sheet<TransferCallSheet>());
  }
  // Needs an open call sheet, as the lookup is dereferenced without a check; call chooseKind
  // first.
  void dial(const QString& keys) {
    typeKeys(*sheet<TransferCallSheet>(), keys);
    sheet<TransferCallSheet>()->mainButton()->click();
    settle();
  }
  // Plays the engine's report in two steps. The target is assigned on a copy of the state, so
  // std::nullopt clears it; between the two sets the state holds the new type and status with the
  // previous target.
  void transferState(TransferType type, TransferStatus status, std::optional<QString> target = QString("305")) {
    engine.state.set(engine.state.value().copyWith({.transferType = type, .transferStatus = status}));
    AppCallState s = engine.state.value();
    s.transferTarget = target;
    engine.state.set(s);
  }
};

TEST_F(TransferFlow, AttendedConsultationCountsThenCompletesAndLeavesTheCallPage) {
  chooseKind(TransferAction::Attended);
  EXPECT_EQ(controller->selectedTransferAction.value(), TransferAction::Attended);
  dial("305");
  EXPECT_TRUE(engine.actions.contains("attended:305"));
  ASSERT_TRUE(sheet<TransferCallSheet>()) << "a consultation keeps the sheet";

  transferState(TransferType::Attended, TransferStatus::Initiating);
  EXPECT_EQ(sheet<TransferCallSheet>()->statusLabel()->text(), "Calling...");
  // The time counts from the moment the target is connected, so no ticker may run while the second
  // call is still being placed.
  EXPECT_FALSE(controller->isConsultationTickerRunning());
  transferState(TransferType::Attended, TransferStatus::Consulting);
  EXPECT_EQ(sheet<TransferCallSheet>()->statusLabel()->text(), "Connected");
  // 75,000 ms of virtual time are 75 ticks of a second: the controller counts 75 and the sheet
  // shows 1 minute 15 seconds.
  clock->advance(75'000);
  EXPECT_EQ(controller->transferCallDurationSeconds.value(), 75);
  EXPECT_EQ(sheet<TransferCallSheet>()->timeLabel()->text(), "01:15");

  sheet<TransferCallSheet>()->completeButton()->click();
  settle();
  EXPECT_FALSE(sheet<TransferCallSheet>()) << "the sheet closes before the completion";
  EXPECT_TRUE(engine.actions.contains("complete"));
  // The kind and the time are reset on the completion request itself, before the engine reports
  // Completed below.
  EXPECT_EQ(controller->selectedTransferAction.value(), std::nullopt);
  EXPECT_EQ(controller->transferCallDurationSeconds.value(), 0);
  transferState(TransferType::Attended, TransferStatus::Completed);
  // The page leaves exactly 1000 ms after Completed: nothing at 999 ms, one leave at the next
  // millisecond.
  clock->advance(999);
  EXPECT_EQ(leaves, 0);
  clock->advance(1);
  EXPECT_EQ(leaves, 1);
}

TEST_F(TransferFlow, ReturningToThePrimaryResetsTheTimeAndEndingTheLegCancels) {
  chooseKind(TransferAction::Attended);
  dial("305");
  transferState(TransferType::Attended, TransferStatus::Consulting);
  clock->advance(12'000);
  EXPECT_EQ(controller->transferCallDurationSeconds.value(), 12);
  sheet<TransferCallSheet>()->endButton()->click();
  settle();
  EXPECT_FALSE(sheet<TransferCallSheet>());
  EXPECT_TRUE(engine.actions.contains("cancelAttended"));
  EXPECT_EQ(controller->selectedTransferAction.value(), std::nullopt);
  // The engine's answer to the cancel: no transfer, no target, back to the primary call. This is
  // what must stop the ticker and set the time to 0.
  transferState(TransferType::None, TransferStatus::Idle, std::nullopt);
  EXPECT_FALSE(controller->isConsultationTickerRunning());
  EXPECT_EQ(controller->transferCallDurationSeconds.value(), 0);
  // Five more seconds show that the count has really stopped and was not merely set back once.
  clock->advance(5'000);
  EXPECT_EQ(controller->transferCallDurationSeconds.value(), 0);
}

TEST_F(TransferFlow, FailedMergeKeepsTheSheetAndSaysWhy) {
  chooseKind(TransferAction::Attended);
  dial("305");
  transferState(TransferType::Attended, TransferStatus::Consulting);
  // The last row fails without a message, which has to fall back to "Unknown error".
  const std::pair<CallResult, const char*> cases[] = {
      {CallResult::failure("No conference room numbers available"), "No conference room numbers available"},
      {CallResult::failure("Both calls required for conference"), "Both calls required for conference"},
      {CallResult{false, std::nullopt}, "Unknown error"},
  };
  for (const auto& [result, text] : cases) {
    engine.transferResults["merge"] = result;
    sheet<TransferCallSheet>()->conferenceButton()->click();
    settle();
    ASSERT_TRUE(Toast::current());
    EXPECT_EQ(Toast::current()->title, "Conference Failed");
    // The texts differ from row to row, so a toast left over from the row before cannot pass this
    // check.
    EXPECT_EQ(Toast::current()->message, text);
    EXPECT_TRUE(sheet<TransferCallSheet>()) << "the sheet stays for another try";
    EXPECT_EQ(controller->selectedTransferAction.value(), TransferAction::Attended);
  }
  // With no result scripted the merge goes through, on the same sheet that failed three times.
  engine.transferResults.remove("merge");
  sheet<TransferCallSheet>()->conferenceButton()->click();
  settle();
  EXPECT_FALSE(sheet<TransferCallSheet>()) << "a merge that went through closes the sheet";
  EXPECT_EQ(controller->selectedTransferAction.value(), std::nullopt);
}

// The failed merge ended the call the screen showed, and the screen closed before the answer came: the user
// is told why all the same.
TEST_F(TransferFlow, AMergeThatFailsAfterTheScreenClosedStillSaysWhy) {
  chooseKind(TransferAction::Attended);
  dial("305");
  transferState(TransferType::Attended, TransferStatus::Consulting);
  Completion answer;
  // The merge waits on this completion until answer.complete() further down, which lets the page
  // be destroyed while the request is still open.
  engine.heldTransfers["merge"] = answer;
  engine.transferResults["merge"] =
      CallResult::failure("Both parties were sent to the bridge, but the host could not join the admin room.");
  sheet<TransferCallSheet>()->conferenceButton()->click();
  settle();
  // Clears what the steps so far may have shown, so the toast checked below can only come from the
  // late answer.
  Toast::clear();
  // The page goes, its controller with it.
  delete std::exchange(screen, nullptr);
  controller.reset();
  // The answer arrives with both page and controller gone, so whatever reports the failure must
  // not depend on either.
  answer.complete();
  settle();
  ASSERT_TRUE(Toast::current());
  EXPECT_EQ(Toast::current()->title, "Conference Failed");
  EXPECT_EQ(Toast::current()->message,
            "Both parties were sent to the bridge, but the host could not join the admin room.");
}

TEST_F(TransferFlow, BlindTransferClosesOnSuccessAndStaysOnFailure) {
  chooseKind(TransferAction::Blind);
  // Scripted before dial(), since the click inside it already starts the transfer.
  engine.transferResults["blind"] = CallResult::failure("Failed to send transfer REFER");
  dial("1234");
  ASSERT_TRUE(Toast::current());
  EXPECT_EQ(Toast::current()->title, "Transfer Failed");
  EXPECT_EQ(Toast::current()->message, "Failed to send transfer REFER");
  ASSERT_TRUE(sheet<TransferCallSheet>());
  EXPECT_EQ(controller->selectedTransferAction.value(), TransferAction::Blind);

  engine.transferResults.remove("blind");
  // The number is still in the field, so a second click is enough to try again.
  sheet<TransferCallSheet>()->mainButton()->click();
  settle();
  // Both tries reached the engine with the same number: the failed one and the one that went
  // through.
  EXPECT_EQ(engine.actions.filter("blind:1234").size(), 2);
  EXPECT_FALSE(sheet<TransferCallSheet>());
  EXPECT_EQ(controller->selectedTransferAction.value(), std::nullopt);

  // The engine shows the end once the REFER is taken and drops our leg when the target answers.
  transferState(TransferType::Blind, TransferStatus::Transferring, "1234");
  // An Ended status alone must not close the page while the engine still reports an active leg;
  // the Completed report below does not change that either.
  engine.state.set(engine.state.value().copyWith({.status = CallStatus::Ended}));
  clock->advance(1000);
  EXPECT_EQ(leaves, 0) << "our leg is still up";
  transferState(TransferType::Blind, TransferStatus::Completed, "1234");
  clock->advance(2000);
  EXPECT_EQ(leaves, 0);
  engine.activeSipCall = false;
  // One second after the leg is gone the page leaves, and the five seconds that follow must not
  // make it leave twice.
  clock->advance(1000);
  EXPECT_EQ(leaves, 1) << "the page leaves once the leg is gone";
  clock->advance(5000);
  EXPECT_EQ(leaves, 1);
}

TEST_F(TransferFlow, NoKindNoTransferAndABlindOutcomeClearsTheKind) {
  // No kind has been chosen yet, so the controller refuses with false and nothing carrying 305
  // reaches the engine.
  EXPECT_FALSE(awaitSync(controller->initiateTransfer("305")));
  EXPECT_TRUE(engine.actions.filter("305").isEmpty());

  // Sets the kind on the controller directly, without sheets, to show that the state changes alone
  // clear it: Transferring keeps it, Completed drops it.
  controller->onTransferTypeSelected(TransferAction::Blind);
  transferState(TransferType::Blind, TransferStatus::Transferring);
  EXPECT_EQ(controller->selectedTransferAction.value(), TransferAction::Blind);
  transferState(TransferType::Blind, TransferStatus::Completed);
  EXPECT_EQ(controller->selectedTransferAction.value(), std::nullopt);
}

TEST_F(TransferFlow, SheetsOpenOnlyOnAnEstablishedCallAndCancelClearsTheKind) {
  engine.state.set(engine.state.value().copyWith({.status = CallStatus::Ringing}));
  // Asks for the type sheet directly instead of tapping the control, so the check on the call's
  // status is what keeps it closed.
  showTransferTypeSheet(*controller);
  settle();
  EXPECT_FALSE(sheet<TransferTypeSheet>());
  engine.establish(40);
  chooseKind(TransferAction::Attended);
  sheet<TransferCallSheet>()->cancelButton()->click();
  settle();
  EXPECT_FALSE(sheet<TransferCallSheet>());
  EXPECT_EQ(controller->selectedTransferAction.value(), std::nullopt);
}

}  // namespace

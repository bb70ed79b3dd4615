/*
 * Checks the functions that turn call state into what the user reads: which view and flags the
 * page shows, the duration, the status line and the caller's name. They are called with plain
 * values and need no widgets or engine. Each test is a table of inputs and expected results, and
 * the durations are also put to the call bubble so that both places read alike.
 */
#include "presentation/screens/call/call_screen_rules.h"
#include "presentation/desktop/call_bubble/call_bubble_derivation.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Starting points that the cases below copy and change, so each case shows just what sets it
// apart.
const AppCallState kRingingIn{.status = CallStatus::Ringing, .direction = CallDirection::Incoming};
const AppCallState kEstablishedIn{.status = CallStatus::Established, .direction = CallDirection::Incoming};
const IncomingCallOffer kOffered{.isIncomingCall = true};

// `expected` lists only the flags that should be set; those left out keep their defaults and are
// compared too.
struct ModeCase {
  const char* name;
  AppCallState state;
  IncomingCallOffer offer;
  bool activeSipCall;
  CallScreenMode expected;
};

TEST(CallScreenModeTest, ViewAndFlagsFollowTheEngineValues) {
  // The offers build on one another: `pickup` and `taken` start from `awaiting`, and `failedSetup`
  // starts from `pickup`.
  IncomingCallOffer awaiting = kOffered;
  awaiting.isAwaitingSip = true;
  IncomingCallOffer pickup = awaiting;
  pickup.pendingAction = "PICKUP";
  // Copied from the plain offer, not from `awaiting`, so its case expects a queued action without
  // `connectingAnswer`.
  IncomingCallOffer dismiss = kOffered;
  dismiss.pendingAction = "DISMISS";
  // Still carries the queued "PICKUP". The error outranks it: the view goes back from active to
  // ringing and `actionQueued` is no longer set.
  IncomingCallOffer failedSetup = pickup;
  failedSetup.setupError = "Could not connect the call";
  IncomingCallOffer taken = awaiting;
  // Moves the view from ringing to active while `connectingAnswer` stays set, as the call is still
  // being connected.
  taken.answerTaken = true;
  // Has no incoming call, so with an idle state nothing is left to show. A call that still rings
  // keeps the ringing view even while it is being rejected.
  IncomingCallOffer rejecting{.isRejecting = true};
  // Incoming and ringing, with an offer as well, which alone would give the ringing view; the
  // attended transfer has to win over both.
  AppCallState consulting = kRingingIn;
  consulting.transferType = TransferType::Attended;
  consulting.transferStatus = TransferStatus::Consulting;
  AppCallState conference = kEstablishedIn;
  conference.transferType = TransferType::Conference;
  conference.transferStatus = TransferStatus::Completed;
  AppCallState joining = kEstablishedIn;
  joining.transferType = TransferType::Conference;
  joining.transferStatus = TransferStatus::Transferring;
  // With this flag the call already counts as a conference while its transfer status is still
  // Transferring.
  joining.pendingPbxConferenceAdminJoin = true;

  const ModeCase cases[] = {
      {"plain ringing", kRingingIn, kOffered, true, {.view = CallView::Ringing}},
      {"a second call while established", kEstablishedIn, kOffered, true, {.view = CallView::Active, .waiting = true}},
      {"answered before its INVITE", {}, awaiting, false, {.view = CallView::Ringing, .connectingAnswer = true}},
      {"answer already taken", {}, taken, false, {.view = CallView::Active, .connectingAnswer = true}},
      {"answer queued from a notification", {}, pickup, false,
       {.view = CallView::Active, .connectingAnswer = true, .actionQueued = true}},
      {"decline queued", kRingingIn, dismiss, true, {.view = CallView::Active, .actionQueued = true}},
      {"set-up failed: the error shows on the ringing view", {}, failedSetup, false,
       {.view = CallView::Ringing, .connectingAnswer = true}},
      {"rejected: nothing shown", {}, rejecting, false, {.view = CallView::Empty}},
      {"rejected but still ringing", kRingingIn, {.isIncomingCall = true, .isRejecting = true}, true,
       {.view = CallView::Ringing}},
      {"transfer in progress never rings", consulting, kOffered, true, {.view = CallView::Active}},
      {"completed conference", conference, {}, true, {.view = CallView::Active, .conference = true}},
      {"conference admin leg joining", joining, {}, true, {.view = CallView::Active, .conference = true}},
      {"outgoing ringing", {.status = CallStatus::Ringing, .direction = CallDirection::Outgoing}, {}, true,
       {.view = CallView::Active}},
  };
  for (const ModeCase& c : cases) {
    const CallScreenMode mode = callScreenMode(c.state, c.offer, c.activeSipCall);
    // The view is compared as an int so that a failure prints a readable number. Each flag has its
    // own check, so a failure names the one that differs.
    EXPECT_EQ(int(mode.view), int(c.expected.view)) << c.name;
    EXPECT_EQ(mode.connectingAnswer, c.expected.connectingAnswer) << c.name;
    EXPECT_EQ(mode.waiting, c.expected.waiting) << c.name;
    EXPECT_EQ(mode.conference, c.expected.conference) << c.name;
    EXPECT_EQ(mode.actionQueued, c.expected.actionQueued) << c.name;
  }
}

// Whole minutes and seconds, the minutes never capped: the call bubble's reading of the same call.
TEST(CallScreenRulesTest, DurationsReadMinutesAndSecondsWithoutHours) {
  // 3725 seconds are 62 whole minutes and 5 seconds, hence "62:05" and not "1:02:05". Two digits
  // are a minimum, so 6000 gives "100:00", and a negative duration reads as zero.
  const std::pair<qint64, const char*> cases[] = {{0, "00:00"},      {7, "00:07"},     {59, "00:59"},
                                                  {61, "01:01"},     {3599, "59:59"},  {3600, "60:00"},
                                                  {3725, "62:05"},   {6000, "100:00"}, {36000, "600:00"},
                                                  {-5, "00:00"}};
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(formatCallDuration(seconds), text) << seconds;
    AppCallState established{.status = CallStatus::Established, .durationSeconds = seconds};
    // The negative duration is put to the formatter only; the bubble is compared for the others.
    if (seconds >= 0) {
      EXPECT_EQ(callBubbleStatusText(established), text) << "the bubble, " << seconds;
    }
  }
}

TEST(CallScreenRulesTest, StatusLineByStatusReasonAndError) {
  // Takes an optional so that a failure without any message can be told from one with a blank
  // message; both read "Call Failed".
  auto failed = [](std::optional<QString> error) {
    return AppCallState{.status = CallStatus::Failed, .errorMessage = std::move(error)};
  };
  auto ended = [](CallEndReason reason) { return AppCallState{.status = CallStatus::Ended, .endReason = reason}; };
  // A failure text meant for people is shown as it is, while a SIP status line or an HTTP status
  // message is replaced by "Call Ended". Reconnecting takes the place of the running time, so the
  // 12 seconds do not show. A default state gives an empty line.
  const std::pair<AppCallState, QString> cases[] = {
      {{.status = CallStatus::Ringing, .direction = CallDirection::Outgoing}, "Ringing..."},
      {kRingingIn, "Incoming call on Sales"},
      {{.status = CallStatus::Established, .durationSeconds = 3725}, "62:05"},
      {{.status = CallStatus::Established, .durationSeconds = 12, .isReconnecting = true}, "Reconnecting..."},
      {ended(CallEndReason::LocalCancelled), "Call Cancelled"},
      {ended(CallEndReason::RemoteRejected), "Call Cancelled"},
      {ended(CallEndReason::Busy), "Line Busy"},
      {ended(CallEndReason::Pulled), "Call moved to another device"},
      {ended(CallEndReason::MediaLost), "Call lost"},
      {ended(CallEndReason::Normal), "Call Ended"},
      {failed(std::nullopt), "Call Failed"},
      {failed("   "), "Call Failed"},
      {failed("SIP/2.0 486 Busy Here"), "Call Ended"},
      {failed("Request failed with status code 503"), "Call Ended"},
      {failed("The other party could not take the call"), "The other party could not take the call"},
      {{.status = CallStatus::Connecting, .direction = CallDirection::Outgoing}, "Connecting..."},
      {{}, ""},
  };
  // The heading is passed in every case but belongs only to an incoming ringing call, so the other
  // rows also check that it stays out of their text.
  for (const auto& [state, text] : cases)
    EXPECT_EQ(callStatusText(state, "Incoming call on Sales"), text) << toString(state.status).toStdString();
}

TEST(CallScreenRulesTest, CallerNameFromDirectoryThenNetworkNeverTheNumberItself) {
  // Every field is optional: an expected value of none means no name was found, and the caller of
  // the function has to fall back on something else.
  struct Case {
    std::optional<QString> directory, number, network, expected;
  };
  // A network name that is merely the number in another format is dropped, even when one has the
  // country code and the other does not: +12025550143 against (202) 555-0143. "unknown" and blank
  // names are dropped too, and a blank directory name does not hide the network's. Without a
  // number there is nothing to compare with, so the network name stands.
  const Case cases[] = {
      {"Dana Whit", "+15550100", "DANA W", "Dana Whit"},
      {std::nullopt, "+15550100", " Front Desk ", "Front Desk"},
      {std::nullopt, "+12025550143", "(202) 555-0143", std::nullopt},
      {std::nullopt, "+15550100", "unknown", std::nullopt},
      {std::nullopt, "+15550100", "", std::nullopt},
      {"  ", "+15550100", "Reception", "Reception"},
      {std::nullopt, std::nullopt, "Reception", "Reception"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolveCallerName(c.directory, c.number, c.network), c.expected)
        << c.network.value_or("-").toStdString();
}

}  // namespace

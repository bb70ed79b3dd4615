/*
 * Joins two separate calls into a conference in a PBX room. `initiate` holds the current call and
 * dials the added party; `merge` then REFERs both parties to the member address, dials the admin
 * room for the host and waits until `onCallConfirmed` or `adminJoinFailed` settles that leg.
 * Progress lives in the call book, the UI call state and members such as `joinPending_`, which the
 * event handlers read to tell a running join from an ordinary call. A failed merge clears that
 * progress and carries on with the legs still alive. Coroutines check `self` after a wait before
 * they touch members again.
 */
#include "services/sip/call_conferences.h"

#include "core/clock.h"
#include "core/config/app_config.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "services/authentication_service.h"
#include "services/sip/call_book.h"
#include "services/sip/call_desk.h"
#include "services/sip/call_transfers.h"
#include "services/sip/conference_room_service.h"
#include "services/sip/outbound_call_rules.h"
#include "services/sip/outcome_waiter.h"
#include "services/sip/remote_identity.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

#include <QPointer>

#include <algorithm>

namespace tolvane {
namespace {

// 80 rounds of 100 ms give each leg up to 8 seconds to become ready, so a merge that waits for
// both legs can take about 16 seconds before its first REFER.
constexpr int kReferReadyRounds = 80;
constexpr qint64 kReferReadyStepMs = 100;
// Beyond the SIP transaction's own limit for an INVITE (32 s): the stack ends a silent one first.
constexpr qint64 kAdminJoinLimitMs = 40000;

std::optional<QString> remoteDigitsOf(const LaneCallPtr& call) {
  if (!call) return std::nullopt;
  const QString number = remoteNumberOf(call->remoteIdentity().identityUser);
  if (number.isEmpty()) return std::nullopt;
  return number;
}

std::optional<QString> remoteNameOfCall(const LaneCallPtr& call) {
  if (!call) return std::nullopt;
  return remoteNameOf(call->remoteIdentity());
}

// The last step that succeeded, so a failure belongs to the step after it: `AfterReferB` means the
// added party accepted its REFER and either resuming the first caller or referring it failed.
// `AfterUnhold` is skipped when the first caller was not on hold.
enum class MergeStage { Start, AfterReferB, AfterUnhold, AfterReferA };

QString stageName(MergeStage stage) {
  switch (stage) {
    case MergeStage::Start:
      return QStringLiteral("start");
    case MergeStage::AfterReferB:
      return QStringLiteral("afterReferB");
    case MergeStage::AfterUnhold:
      return QStringLiteral("afterUnhold");
    case MergeStage::AfterReferA:
      return QStringLiteral("afterReferA");
  }
  return {};
}

// A failed step of the merge; the stage it failed at names the sentence the user reads.
struct MergeFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const QString kHostCouldNotJoin =
    QStringLiteral("Both parties were sent to the bridge, but the host could not join the admin room.");

}  // namespace

CallConferences::CallConferences(SipService& sip, CallBook& book, CallDesk& desk, CallTransfers& transfers)
    : sip_(sip), book_(book), desk_(desk), transfers_(transfers) {}

void CallConferences::setCallState(const AppCallState& state) {
  sip_.setUiCallState(state);
}

// Without a signed-in user or an outbound number the list is empty, and the REFER goes out with no
// identity headers.
QStringList CallConferences::conferenceReferHeaders(const std::optional<DidModel>& line) const {
  const std::optional<UserModel> user = AuthService::instance().user.value();
  if (!user) return {};
  const std::optional<QString> did = resolveOutboundDid(*user, line);
  if (!did || did->isEmpty()) return {};
  const QString uri = QStringLiteral("<sip:%1@%2>").arg(*did, AppConfig::current().sipWsHost);
  return {QStringLiteral("P-Preferred-Identity: ") + uri, QStringLiteral("P-Asserted-Identity: ") + uri,
          QStringLiteral("X-Outbound-DID: ") + *did};
}

QCoro::Task<CallResult> CallConferences::initiate(QString target, std::optional<DidModel> line) {
  logInfo(QStringLiteral("[CallManager] initiateConference - target: ") + target);
  if (callLaneReconnecting(sip_)) co_return blockedWhileReconnecting("initiateConference");
  const QString prepared = prepareOutboundNumber(target);
  const LaneCallPtr call = sip_.activeCall();
  if (!call) co_return CallResult::failure(QStringLiteral("No active call for conference"));
  if (prepared.isEmpty()) co_return CallResult::failure(QStringLiteral("Conference target cannot be empty"));
  if (auto refusal = transfers_.targetRefusal(prepared, TransferAction::Conference, line))
    co_return CallResult::failure(*refusal);

  // Taken before the hold and the dial change the state, because `returnToPrimaryAfterFailedDial`
  // needs to know how things stood before them.
  const AppCallState before = sip_.callState.value();
  const QPointer<CallConferences> self(this);
  CallResult result;
  try {
    transfers_.dropPendingBridge();
    // The first call goes into the book before the dial is awaited, so events that arrive
    // meanwhile already find it there.
    book_.setPrimary(call);
    logDebug(QStringLiteral("[CallManager] Holding primary while dialing conference participant"));
    transfers_.holdPrimaryForSecondLeg(call, TransferType::Conference, prepared);
    logInfo(QStringLiteral("[CallManager] Making conference call (makeCall semantics) to: ") + prepared);
    const QString failureText = QStringLiteral("Failed to initiate conference call");
    result = co_await desk_.inviteLeg(prepared, line, failureText);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[CallManager] Exception during initiateConference"), {.error = describeException(e)});
    result = CallResult::failure(describeException(e));
  }
  if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
  if (result.success) {
    logInfo(QStringLiteral("[CallManager] Conference call initiated successfully"));
    co_return result;
  }
  logWarning(
      QStringLiteral("[CallManager] Conference call failed: ") + result.failedToInitiateMessage.value_or(QString()),
      {.showStack = false});
  // Refused dials and thrown exceptions both end here, since the catch block turns an exception
  // into a failed result.
  transfers_.returnToPrimaryAfterFailedDial(before);
  co_return result;
}

QCoro::Task<CallResult> CallConferences::cancel() {
  logInfo(QStringLiteral("[CallManager] cancelConference requested"));
  co_return co_await transfers_.cancel();
}

// Adopts the lane's active-call override as the first call. An override that is already the second
// leg is left out, otherwise both slots would hold the same call and `merge` would refer it twice.
// With no live override the book keeps the first call it has.
void CallConferences::ensurePrimaryCallPinned() {
  SipAccountLane* lane = sip_.uiCallLane();
  const LaneCallPtr pinned = lane ? lane->legs().activeCallOverride() : nullptr;
  if (!pinned || pinned->isEnded()) return;
  if (book_.secondary() && book_.secondary()->id() == pinned->id()) return;
  book_.setPrimary(pinned);
}

// Polls, with one look before the first wait, so a leg that is ready costs no delay. A leg that
// becomes ready in the third round is logged with 300ms.
QCoro::Task<bool> CallConferences::waitUntilLegReferReady(LaneCallPtr call, QString label) {
  if (!call || call->isEnded()) co_return false;
  if (call->isReferReady()) co_return true;
  const QPointer<CallConferences> self(this);
  for (int round = 1; round <= kReferReadyRounds; ++round) {
    co_await delay(kReferReadyStepMs);
    // An ended leg can no longer become ready, so the remaining rounds are not waited out.
    if (!self || call->isEnded()) co_return false;
    if (call->isReferReady()) {
      logDebug(
          QStringLiteral("[CallManager] %1 SIP session refer-ready (%2ms)").arg(label).arg(round * kReferReadyStepMs));
      co_return true;
    }
  }
  logWarning(
      QStringLiteral("[CallManager] %1 SIP session did not become refer-ready in time (%2)").arg(label, call->id()),
      {.showStack = false});
  co_return call->isReferReady();
}

// Returns only when the REFER was accepted and throws in every other case, which lets `merge` run
// its steps in a straight line and sort out failures in one catch block by the stage reached.
QCoro::Task<> CallConferences::referSessionAndWait(LaneCallPtr call, QString referTo, QString label,
                                                   std::optional<DidModel> line) {
  if (call->isEnded()) throw MergeFailure(QStringLiteral("Call leg ended before REFER (%1)").arg(label).toStdString());
  const QStringList headers = conferenceReferHeaders(line);
  logInfo(QStringLiteral("[CallManager] Conference REFER sent (%1) -> %2").arg(label, referTo));
  const QPointer<CallConferences> self(this);
  const CallTransfers::ReferAnswer answer = co_await transfers_.referAndWait(call, referTo, headers, std::nullopt);
  // Thrown because the task has no result to report this with; `merge` catches it and then leaves
  // through its own `self` check.
  if (!self) throw MergeFailure("Call manager gone");
  if (answer == CallTransfers::ReferAnswer::NotSent)
    throw MergeFailure(QStringLiteral("REFER not sent (%1)").arg(label).toStdString());
  if (answer != CallTransfers::ReferAnswer::Accepted)
    throw MergeFailure(QStringLiteral("REFER rejected (%1)").arg(label).toStdString());
}

// The order is fixed: both legs ready, added party referred, first caller resumed and referred,
// room dialled. `mergeInProgress_` is held through all the waits, and each exit with the service
// still alive has to clear it, or later merges would be refused.
QCoro::Task<CallResult> CallConferences::merge(QString adminUri, QString memberUri, std::optional<DidModel> line) {
  if (callLaneReconnecting(sip_)) co_return blockedWhileReconnecting("mergeConference");
  if (mergeInProgress_) co_return CallResult::failure(QStringLiteral("Conference already in progress"));
  mergeInProgress_ = true;
  logInfo(QStringLiteral("[CallManager] mergeConference (PBX room) admin=%1 member=%2").arg(adminUri, memberUri));
  ensurePrimaryCallPinned();
  // For exits before the first REFER: no join state has been set yet, so releasing the flag is
  // enough.
  const auto refuse = [this](const char* text) {
    mergeInProgress_ = false;
    return CallResult::failure(QString::fromUtf8(text));
  };
  if (!book_.primary() || !book_.secondary()) co_return refuse("Both calls required for conference");
  if (sip_.registrationStatus.value() != RegistrationStatus::Registered)
    co_return refuse("Not registered with SIP server");
  const std::optional<QString> room = userPartFromSipUri(adminUri);
  if (!room) co_return refuse("Invalid admin conference room");

  sip_.focusCallSessionForActiveAccount();
  // Local copies, because `clearConsultation` empties the book once both REFERs are accepted and a
  // later failure still needs both legs.
  const LaneCallPtr a = book_.primary();
  const LaneCallPtr b = book_.secondary();
  const QPointer<CallConferences> self(this);
  const bool consultationReady = co_await waitUntilLegReferReady(b, QStringLiteral("Consultation"));
  if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
  if (!consultationReady) co_return refuse("Consultation call not established");
  const bool primaryReady = co_await waitUntilLegReferReady(a, QStringLiteral("Primary (held)"));
  if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
  if (!primaryReady || !a->isReferReady()) co_return refuse("Primary call not established");
  // Looked at a second time, since the wait for the first caller may have lasted seconds in which
  // this leg could have ended.
  if (!b->isReferReady()) co_return refuse("Consultation call not established");

  // Numbers and names are read while both legs are still up; the confirmation handler writes them
  // into the call state later, when the parties may have left their old calls.
  const PendingSnapshot snapshot{remoteDigitsOf(a), remoteNameOfCall(a), remoteDigitsOf(b), remoteNameOfCall(b), *room};
  // The state before the merge, kept because `keepLegsAfterFailedMerge` rebuilds the two-call view
  // from it.
  const AppCallState s = sip_.callState.value();
  MergeStage stage = MergeStage::Start;
  try {
    transfers_.dropPendingBridge();
    book_.forgetConferenceAdmin();
    // Set before the first REFER, because a referred party's old leg may end at any time from then
    // on and `onSecondLegEnded` must not take that for a party hanging up.
    joinPending_ = true;
    pendingSnapshot_ = snapshot;
    setCallState(s.copyWith({.transferType = TransferType::Conference,
                             .transferStatus = TransferStatus::Transferring,
                             .conferencePrimaryRemoteNumber = snapshot.primaryNumber,
                             .conferencePrimaryRemoteName = snapshot.primaryName,
                             .conferenceSecondaryRemoteNumber = snapshot.secondaryNumber,
                             .conferenceSecondaryRemoteName = snapshot.secondaryName,
                             .awaitingPbxConferenceDualRefer = true}));
    // The added party goes first: if its REFER fails, the first caller has not been touched and is
    // still on hold.
    co_await referSessionAndWait(b, memberUri, QStringLiteral("callB_User3"), line);
    if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
    stage = MergeStage::AfterReferB;
    // Either sign of a hold is enough, the leg's own or the one in the call state.
    if (a->isLocallyHeld() || s.isOnHold) {
      logDebug(QStringLiteral("[CallManager] Conference: unhold primary (callA / User1) before second REFER"));
      co_await desk_.resumeHeld(a);
      if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
      // Built on the current state instead of `s`, which dates from before the waits.
      setCallState(sip_.callState.value().copyWith({.isOnHold = false}));
      stage = MergeStage::AfterUnhold;
    }
    co_await referSessionAndWait(a, memberUri, QStringLiteral("callA_User1"), line);
    if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
    // Both parties are on their way to the room. With the slots empty, the later end of an old leg
    // falls into the branch of `onSecondLegEnded` that ignores it.
    book_.clearConsultation();
    stage = MergeStage::AfterReferA;
    sip_.setActiveCallOverride(nullptr);
    sip_.clearExpectingSecondaryCall();
    setCallState(sip_.callState.value().copyWith({.remoteNumber = digitsForConferenceRoomDisplay(*room),
                                                  .remoteName = translate(QStringLiteral("Conference Call")),
                                                  .isOnHold = false,
                                                  .transferType = TransferType::Conference,
                                                  .transferStatus = TransferStatus::Transferring,
                                                  .transferTarget = cleared<QString>(),
                                                  .conferencePrimaryRemoteNumber = snapshot.primaryNumber,
                                                  .conferencePrimaryRemoteName = snapshot.primaryName,
                                                  .conferenceSecondaryRemoteNumber = snapshot.secondaryNumber,
                                                  .conferenceSecondaryRemoteName = snapshot.secondaryName,
                                                  .awaitingPbxConferenceDualRefer = true,
                                                  .pendingPbxConferenceAdminJoin = true}));
    // The room is known before the INVITE goes: its confirmation may come before this resumes.
    book_.setConferenceRoom(*room);
    // `adminJoin_` gets a copy through which the event handlers report the outcome: true from the
    // confirmation, false from `adminJoinFailed`. It is in place before the INVITE, so an outcome
    // that arrives early is not missed.
    const OutcomeWaiter joinOutcome;
    adminJoin_ = joinOutcome;
    const QString failureText = QStringLiteral("Failed to join conference room");
    const CallResult sent = co_await desk_.inviteLeg(*room, line, failureText);
    if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
    if (sent.success) {
      logInfo(QStringLiteral("[CallManager] Conference merge: admin INVITE sent (%1)").arg(*room));
      // Three outcomes: true when the room leg was confirmed, false when it ended first, and no
      // value when 40 seconds passed without either.
      const std::optional<bool> joined = co_await joinOutcome.wait(kAdminJoinLimitMs);
      if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
      adminJoin_.reset();
      if (joined.value_or(false)) {
        mergeInProgress_ = false;
        co_return CallResult::ok();
      }
      logWarning(
          QStringLiteral("[CallManager] Conference merge: the host's room leg was not confirmed (%1)").arg(*room),
          {.showStack = false});
      // Only the timeout leaves a leg that may still be ringing; after false it has already ended.
      if (!joined) abandonUnconfirmedAdminLeg(*room);
    }
    adminJoin_.reset();
    // Taken out without being released, because `mergeIntoRoom` gives the room back on every
    // failed result. Left in the book, it could be released a second time by
    // `releaseConferenceRoom`. The comparison spares a different room stored in the meantime.
    if (book_.conferenceRoom() == room) book_.takeConferenceRoom();
    clearPendingConferenceJoin();
    setCallState(sip_.callState.value().copyWith({.awaitingPbxConferenceDualRefer = false}));
    mergeInProgress_ = false;
    keepLegsAfterFailedMerge(a, b, s);
    co_return CallResult::failure(kHostCouldNotJoin);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[CallManager] mergeConference failed at stage=") + stageName(stage),
             {.error = describeException(e)});
  }
  if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
  // The same clean-up as after an unconfirmed join, for a step that threw; it also covers failures
  // before the room was stored, when the comparison simply does not match.
  if (book_.conferenceRoom() == room) book_.takeConferenceRoom();
  clearPendingConferenceJoin();
  setCallState(sip_.callState.value().copyWith(
      {.awaitingPbxConferenceDualRefer = false, .pendingPbxConferenceAdminJoin = false}));
  mergeInProgress_ = false;
  keepLegsAfterFailedMerge(a, b, s);
  // The sentence tells the user who has already left for the bridge: nobody known at `Start`, the
  // added party in the next two stages, both parties after that.
  switch (stage) {
    case MergeStage::Start:
      co_return CallResult::failure(QStringLiteral("Could not refer the consultation call to the member bridge (%1).")
                                        .arg(userPartFromSipUri(memberUri).value_or(memberUri)));
    case MergeStage::AfterReferB:
    case MergeStage::AfterUnhold:
      co_return CallResult::failure(
          QStringLiteral("The consultation party was sent to the bridge, but referring the held caller failed."));
    case MergeStage::AfterReferA:
      break;
  }
  co_return CallResult::failure(kHostCouldNotJoin);
}

// Reserves a room and runs the merge in it. After a success the room stays reserved until
// `releaseConferenceRoom`; a merge refused because another is running gives back only the room
// reserved here.
QCoro::Task<CallResult> CallConferences::mergeIntoRoom(std::optional<DidModel> line) {
  ConferenceRoomService& rooms = ConferenceRoomService::instance();
  const std::optional<ConferenceRoomAllocation> allocation = rooms.allocate();
  if (!allocation) co_return CallResult::failure(QStringLiteral("No conference room numbers available"));
  const QString roomNumber = allocation->roomNumber;
  const QString adminUri = allocation->adminUri;
  const QString memberUri = allocation->memberUri;
  const CallResult result = co_await merge(adminUri, memberUri, line);
  // The room service outlives the call manager: the room goes back even when the manager went meanwhile.
  if (!result.success) rooms.release(roomNumber);
  co_return result;
}

// The remote identity is compared first, then the number the INVITE was sent to, since the
// identity shown for the far end need not be the number dialled.
bool CallConferences::callMatchesPbxConferenceAdmin(const LaneCallPtr& call, const QString& room) const {
  if (!call) return false;
  if (digitsMatchConferenceRoom(remoteDigitsOf(call).value_or(QString()), room)) return true;
  return digitsMatchConferenceRoom(outboundInviteTargetDigits(call), room);
}

// Empty text stands for no known target: an incoming or null call, a call without a request, or a
// view that throws.
QString CallConferences::outboundInviteTargetDigits(const LaneCallPtr& call) const {
  try {
    if (!call || call->direction() != CallDirection::Outgoing) return {};
    const SipCallView view = call->callView();
    if (!view.request) return {};
    return digitsAndPlus(view.request->requestUriUser);
  } catch (const std::exception&) {
    return {};
  }
}

// Records the host's own leg into the room, which `hostLegForHangup` later hands out. Incoming
// calls are left out because the host always dials into the room.
void CallConferences::maybePinPbxConferenceAdminLeg(const LaneCallPtr& call) {
  if (!call || call->direction() != CallDirection::Outgoing || !book_.conferenceRoom()) return;
  // During a join the number is not compared: `merge` stores the room only just before it dials
  // it, so the outgoing leg confirmed next is taken as the room leg. Outside a join the number has
  // to match.
  if (joinPending_ || sip_.callState.value().pendingPbxConferenceAdminJoin) {
    logDebug(QStringLiteral("[CallManager] Pinned SIP leg for PBX admin room during join (%1)").arg(call->id()));
  } else if (sip_.callState.value().transferType == TransferType::Conference &&
             callMatchesPbxConferenceAdmin(call, *book_.conferenceRoom())) {
    logInfo(QStringLiteral("[CallManager] Pinned SIP leg for PBX admin room (%1)").arg(call->id()));
  } else {
    return;
  }
  book_.pinConferenceAdmin(call);
}

// Turns a pending join into a completed conference. Without a pending join it does nothing, so it
// can run on every confirmed call.
void CallConferences::applyPendingConferenceJoinUiIfAny() {
  if (!joinPending_ || !pendingSnapshot_) return;
  const PendingSnapshot snapshot = *pendingSnapshot_;
  // Cleared before the new state is published, so that code reacting to the state cannot apply the
  // same join twice.
  joinPending_ = false;
  pendingSnapshot_.reset();
  setCallState(sip_.callState.value().copyWith({.status = CallStatus::Established,
                                                .isOnHold = false,
                                                .transferType = TransferType::Conference,
                                                .transferStatus = TransferStatus::Completed,
                                                .conferencePrimaryRemoteNumber = snapshot.primaryNumber,
                                                .conferencePrimaryRemoteName = snapshot.primaryName,
                                                .conferenceSecondaryRemoteNumber = snapshot.secondaryNumber,
                                                .conferenceSecondaryRemoteName = snapshot.secondaryName,
                                                .awaitingPbxConferenceDualRefer = false,
                                                .pendingPbxConferenceAdminJoin = false}));
  logInfo(QStringLiteral("[CallManager] PBX conference joined (admin %1)").arg(snapshot.adminRoom));
  // Completed last, so `merge` finds the conference state in place when it reports success.
  if (adminJoin_) adminJoin_->complete(true);
}

// Can be called repeatedly, as the failure paths do. It leaves `awaitingPbxConferenceDualRefer`
// alone, which `merge` resets itself.
void CallConferences::clearPendingConferenceJoin() {
  joinPending_ = false;
  pendingSnapshot_.reset();
  book_.forgetConferenceAdmin();
  const AppCallState& state = sip_.callState.value();
  if (state.pendingPbxConferenceAdminJoin) setCallState(state.copyWith({.pendingPbxConferenceAdminJoin = false}));
}

// Ends the host's leg after the join limit has passed. The pending join is cleared before the leg
// is terminated, so its end is not reported through `adminJoinFailed` as well.
void CallConferences::abandonUnconfirmedAdminLeg(const QString& room) {
  SipAccountLane* lane = sip_.uiCallLane();
  const LaneCallPtr leg = lane ? lane->legs().currentCall() : nullptr;
  clearPendingConferenceJoin();
  // The lane's current call may be something other than the room leg; without the number check a
  // party's call could be hung up here.
  if (!leg || leg->isEnded() || !callMatchesPbxConferenceAdmin(leg, room)) return;
  // Its end is no end of the session: the parties' calls take its place.
  lane->ignoreEventsOf(leg->id());
  terminateLaneCall(leg);
}

// Picks up after a failed merge by what is still alive: with both legs it returns to the
// consultation, with one it continues on that call, and with none it ends the session.
void CallConferences::keepLegsAfterFailedMerge(const LaneCallPtr& first, const LaneCallPtr& added,
                                               const AppCallState& before) {
  SipAccountLane* lane = sip_.uiCallLane();
  if (!lane) return;
  // A party that accepted its REFER may have left its old call by now, so each leg is checked
  // afresh.
  const LaneCallPtr held = first && !first->isEnded() ? first : nullptr;
  const LaneCallPtr talking = added && !added->isEnded() ? added : nullptr;
  lane->keepLegsAfterFailedMerge(held, talking);
  if (held && talking) {
    logInfo(
        QStringLiteral("[CallManager] Merge failed — both calls kept: the first on hold, the added party on the line"));
    // The book may have been emptied after the second REFER; with both legs back in it, the merge
    // can be tried again.
    book_.setConsultation(held, talking);
    // The first caller may have been resumed for its REFER, so it is put on hold again to match
    // the state set below.
    if (!held->isLocallyHeld()) held->changeHold(true, [](bool) {});
    // Starts from the state before the merge, because the current one may already show the room's
    // number and name instead of the party's.
    setCallState(before.copyWith({.status = CallStatus::Established,
                                  .isOnHold = true,
                                  .transferType = TransferType::Conference,
                                  .transferStatus = TransferStatus::Consulting,
                                  .conferencePrimaryRemoteNumber = cleared<QString>(),
                                  .conferencePrimaryRemoteName = cleared<QString>(),
                                  .conferenceSecondaryRemoteNumber = cleared<QString>(),
                                  .conferenceSecondaryRemoteName = cleared<QString>(),
                                  .awaitingPbxConferenceDualRefer = false,
                                  .pendingPbxConferenceAdminJoin = false}));
    return;
  }
  book_.clearConsultation();
  if (const LaneCallPtr left = held ? held : talking) {
    logInfo(QStringLiteral("[CallManager] Merge failed — continuing on the call that is left (%1)").arg(left->id()));
    // `held` only names the first caller's leg; if that is the survivor it may really be on hold,
    // and the user would be left with a silent call.
    releaseLocalHoldIfNeeded(left);
    transfers_.continueOnLeg(left);
    return;
  }
  logInfo(QStringLiteral("[CallManager] Merge failed — no call is left"));
  lane->endSessionCall(withTransferReset(
      sip_.callState.value(),
      {.status = CallStatus::Ended, .direction = cleared<CallDirection>(), .endReason = CallEndReason::Normal}));
}

// Returns true only when the join was really waiting for its room leg. `adminJoin_` exists only
// from the dial on, so a party's leg that ends during the REFERs is not counted, nor is an outcome
// already reported.
bool CallConferences::adminJoinFailed() {
  if (!joinPending_ || !adminJoin_ || adminJoin_->isCompleted()) return false;
  logWarning(QStringLiteral("[CallManager] The host's room leg ended before it was confirmed"), {.showStack = false});
  adminJoin_->complete(false);
  clearPendingConferenceJoin();
  return true;
}

// Pinning comes first because it relies on the pending marks that applying the join clears; in the
// other order the leg would have to pass the number comparison.
void CallConferences::onCallConfirmed(const LaneCallPtr& call) {
  maybePinPbxConferenceAdminLeg(call);
  applyPendingConferenceJoinUiIfAny();
}

// True means the end has been dealt with here, false leaves it to the caller. In a conference that
// is still consulting, for example, the added party hung up before any merge, and the result is
// false.
bool CallConferences::onSecondLegEnded() {
  const AppCallState& state = sip_.callState.value();
  if (joinPending_) {
    logDebug(QStringLiteral("[CallManager] handleSecondaryCallEnded: PBX conference join — ignoring"));
    book_.setSecondary(nullptr);
    return true;
  }
  if (state.transferType != TransferType::Conference) return false;
  // Both slots are empty after a successful merge, so this is an old leg closing after its party
  // moved to the room, and the conference goes on.
  if (!book_.primary() && !book_.secondary()) {
    logDebug(QStringLiteral("[CallManager] handleSecondaryCallEnded: PBX-room old leg BYE — ignoring"));
    return true;
  }
  if (state.transferStatus != TransferStatus::Completed) return false;
  conferenceParticipantLeft();
  return true;
}

void CallConferences::conferenceParticipantLeft() {
  logInfo(QStringLiteral("[CallManager] Conference participant left — continuing on primary leg"));
  book_.setSecondary(nullptr);
  if (!book_.primary()) {
    setCallState(withTransferReset(sip_.callState.value()));
  } else {
    // Started but not awaited: a QCoro task begins at the call and keeps running after the task
    // object is gone, so the call state moves to the first leg without waiting for the resume.
    [[maybe_unused]] auto resuming = desk_.resumeHeld(book_.primary());
    transfers_.continueOnLeg(book_.primary());
  }
  sip_.clearExpectingSecondaryCall();
  desk_.refreshCallRecords();
}

void CallConferences::releaseConferenceRoom() {
  // Taking the room out of the book first means a second call finds none, and the room is released
  // once.
  if (std::optional<QString> room = book_.takeConferenceRoom()) ConferenceRoomService::instance().release(*room);
}

// Three answers: no value when there is no conference, the host's live room leg, or a null pointer
// when there is a conference but its leg is unknown or has ended. Callers must tell the first from
// the last, as only the last calls for a forced teardown.
std::optional<LaneCallPtr> CallConferences::hostLegForHangup() const {
  if (!book_.conferenceRoom() || sip_.callState.value().transferType != TransferType::Conference) return std::nullopt;
  if (book_.conferenceAdmin() && !book_.conferenceAdmin()->isEnded()) return book_.conferenceAdmin();
  const LaneCallPtr active = sip_.activeCall();
  logWarning(QStringLiteral("[CallManager] PBX conference hangup: admin leg unresolved (pinnedId=%1, active=%2, "
                            "room=%3). Caller should run forced UA session teardown.")
                 .arg(book_.conferenceAdminCallId().value_or(QStringLiteral("null")),
                      active ? active->id() : QStringLiteral("null"), *book_.conferenceRoom()),
             {.showStack = false});
  return LaneCallPtr();
}

// A call that is still connecting or ringing counts as live too, so a conference whose host leg is
// not yet established is included.
bool CallConferences::shouldForceConferenceSessionTeardown() const {
  const AppCallState& state = sip_.callState.value();
  const bool live = state.status == CallStatus::Established || state.status == CallStatus::Connecting ||
                    state.status == CallStatus::Ringing;
  return book_.conferenceRoom() && !book_.conferenceRoom()->isEmpty() &&
         state.transferType == TransferType::Conference && live;
}

}  // namespace tolvane

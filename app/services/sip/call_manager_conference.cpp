// The call manager's conferences on the PBX's rooms: the added party is dialled while the first call is
// held; the merge refers both parties to the room's member number and then joins the room's admin number as
// its host. The conference is complete only once the host's leg to the room is confirmed.
//
// While the host joins, `pbxConferenceJoinPending_` and the call state's two flags tell the lane and the
// handlers that the referred legs' ends are expected, so none of them takes the shown call down.

#include "core/clock.h"
#include "core/config/app_config.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "services/authentication_service.h"
#include "services/sip/call_manager.h"
#include "services/sip/conference_room_service.h"
#include "services/sip/outbound_call_rules.h"
#include "services/sip/remote_identity.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

#include <QPointer>

#include <algorithm>

namespace tolvane {
namespace {

// 80 rounds of 100 ms give a leg up to 8000 ms to become ready.
constexpr int kReferReadyRounds = 80;
constexpr qint64 kReferReadyStepMs = 100;
// Beyond the SIP transaction's own limit for an INVITE (32 s): the stack ends a silent one first.
constexpr qint64 kAdminJoinLimitMs = 40000;

// An empty number becomes nullopt, so the conference state holds no number instead of an empty
// one.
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

// Records how far the two parties have been moved when a step fails; mergeConference picks the
// user's sentence by it.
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

// Can be true while the host is still joining, because the merge stores the room before its INVITE
// is sent. It is no proof that the conference is complete.
bool CallManager::inPbxConferenceAdminRoom() const {
  return legs_.conferenceRoom && !legs_.conferenceRoom->isEmpty() &&
         sip_.callState.value().transferType == TransferType::Conference;
}

// Gives the REFERs the outbound number of the chosen line. Without a user or a number the list is
// empty and the REFER goes out without these headers.
QStringList CallManager::conferenceReferHeaders(const std::optional<DidModel>& line) const {
  const std::optional<UserModel> user = AuthService::instance().user.value();
  if (!user) return {};
  const std::optional<QString> did = resolveOutboundDid(*user, line);
  if (!did || did->isEmpty()) return {};
  const QString uri = QStringLiteral("<sip:%1@%2>").arg(*did, AppConfig::current().sipWsHost);
  return {QStringLiteral("P-Preferred-Identity: ") + uri, QStringLiteral("P-Asserted-Identity: ") + uri,
          QStringLiteral("X-Outbound-DID: ") + *did};
}

// The refusals come before anything is changed, so they need no undoing. Once the first call is
// put on hold, a failure has to pass through returnToPrimaryAfterFailedDial.
QCoro::Task<CallResult> CallManager::initiateConference(QString target, std::optional<DidModel> line) {
  logInfo(QStringLiteral("[CallManager] initiateConference - target: ") + target);
  if (isReconnecting()) co_return blockedWhileReconnecting("initiateConference");
  const QString prepared = prepareOutboundNumber(target);
  const LaneCallPtr call = activeCall();
  if (!call) co_return CallResult::failure(QStringLiteral("No active call for conference"));
  if (prepared.isEmpty()) co_return CallResult::failure(QStringLiteral("Conference target cannot be empty"));
  if (auto refusal = transferTargetRefusal(prepared, TransferAction::Conference, line))
    co_return CallResult::failure(*refusal);

  // Copied before the hold changes the state, so a failed dial can go back to it.
  const AppCallState before = sip_.callState.value();
  const QPointer<CallManager> self(this);
  CallResult result;
  try {
    cancelReferBridgeSafetyTimer();
    legs_.bridgePrimary.reset();
    legs_.bridgeSecondary.reset();
    legs_.primary = call;
    logDebug(QStringLiteral("[CallManager] Holding primary while dialing conference participant"));
    holdPrimaryForSecondLeg(call, TransferType::Conference, prepared);
    logInfo(QStringLiteral("[CallManager] Making conference call (makeCall semantics) to: ") + prepared);
    const QString failureText = QStringLiteral("Failed to initiate conference call");
    result = co_await inviteWithMakeCallSemantics(prepared, line, failureText);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[CallManager] Exception during initiateConference"), {.error = describeException(e)});
    // An exception becomes an ordinary failed result, so it takes the same way back to the first
    // call as a refused dial.
    result = CallResult::failure(describeException(e));
  }
  if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
  if (result.success) {
    logInfo(QStringLiteral("[CallManager] Conference call initiated successfully"));
    co_return result;
  }
  logWarning(QStringLiteral("[CallManager] Conference call failed: ") + result.failedToInitiateMessage.value_or(QString()),
             {.showStack = false});
  returnToPrimaryAfterFailedDial(before);
  co_return result;
}

// Before the merge a conference is a held first call and a dialled second one, as in an attended
// transfer, so the same cancel serves both.
QCoro::Task<CallResult> CallManager::cancelConference() {
  logInfo(QStringLiteral("[CallManager] cancelConference requested"));
  co_return co_await cancelAttendedTransfer();
}

// Takes the lane's override as the first call. Without the id check the added party could be
// pinned as the first call too, and the merge would refer one call twice.
void CallManager::ensurePrimaryCallPinned() {
  SipAccountLane* lane = sip_.uiCallLane();
  const LaneCallPtr pinned = lane ? lane->activeCallOverride : nullptr;
  if (!pinned || pinned->isEnded()) return;
  if (legs_.secondary && legs_.secondary->id() == pinned->id()) return;
  legs_.primary = pinned;
}

// Polls, since readiness is only asked for here and not signalled. A leg that ends gives false at
// once instead of using up the 8000 ms. The call is held by value, so resetting legs_ during the
// wait does not affect it.
QCoro::Task<bool> CallManager::waitUntilLegReferReady(LaneCallPtr call, QString label) {
  if (!call || call->isEnded()) co_return false;
  if (call->isReferReady()) co_return true;
  const QPointer<CallManager> self(this);
  for (int round = 1; round <= kReferReadyRounds; ++round) {
    co_await delay(kReferReadyStepMs);
    if (!self || call->isEnded()) co_return false;
    if (call->isReferReady()) {
      logDebug(QStringLiteral("[CallManager] %1 SIP session refer-ready (%2ms)").arg(label).arg(round * kReferReadyStepMs));
      co_return true;
    }
  }
  logWarning(QStringLiteral("[CallManager] %1 SIP session did not become refer-ready in time (%2)").arg(label, call->id()),
             {.showStack = false});
  co_return call->isReferReady();
}

// Turns each outcome other than Accepted into a MergeFailure, so mergeConference handles all
// failed steps in one catch.
QCoro::Task<> CallManager::referSessionAndWait(LaneCallPtr call, QString referTo, QString label,
                                               std::optional<DidModel> line) {
  if (call->isEnded()) throw MergeFailure(QStringLiteral("Call leg ended before REFER (%1)").arg(label).toStdString());
  const QStringList headers = conferenceReferHeaders(line);
  logInfo(QStringLiteral("[CallManager] Conference REFER sent (%1) -> %2").arg(label, referTo));
  const QPointer<CallManager> self(this);
  const ReferAnswer answer = co_await referAndWait(call, referTo, headers, std::nullopt);
  // The catch in mergeConference touches no members, and the guard is tested right after it, so
  // this can be thrown when the manager has gone.
  if (!self) throw MergeFailure("Call manager gone");
  if (answer == ReferAnswer::NotSent)
    throw MergeFailure(QStringLiteral("REFER not sent (%1)").arg(label).toStdString());
  if (answer != ReferAnswer::Accepted)
    throw MergeFailure(QStringLiteral("REFER rejected (%1)").arg(label).toStdString());
}

// Checks both legs, refers the added party, takes the first call off hold, refers it too, then
// dials the room as host and waits for confirmation. The exits with a living manager clear
// mergeInProgress_; one that missed it would block later merges.
QCoro::Task<CallResult> CallManager::mergeConference(QString adminUri, QString memberUri,
                                                     std::optional<DidModel> line) {
  if (isReconnecting()) co_return blockedWhileReconnecting("mergeConference");
  if (mergeInProgress_) co_return CallResult::failure(QStringLiteral("Conference already in progress"));
  mergeInProgress_ = true;
  logInfo(QStringLiteral("[CallManager] mergeConference (PBX room) admin=%1 member=%2").arg(adminUri, memberUri));
  ensurePrimaryCallPinned();
  // Only for exits before the call state is touched, as it undoes nothing but the flag. It uses
  // the manager, so after a wait the guard must be tested first.
  const auto refuse = [this](const char* text) {
    mergeInProgress_ = false;
    return CallResult::failure(QString::fromUtf8(text));
  };
  if (!legs_.primary || !legs_.secondary) co_return refuse("Both calls required for conference");
  if (!isSipRegistered()) co_return refuse("Not registered with SIP server");
  const std::optional<QString> room = userPartFromSipUri(adminUri);
  if (!room) co_return refuse("Invalid admin conference room");

  sip_.focusCallSessionForActiveAccount();
  // Own copies, because legs_ is emptied once both REFERs are accepted and a failed join still
  // needs the calls to restore them.
  const LaneCallPtr a = legs_.primary;
  const LaneCallPtr b = legs_.secondary;
  const QPointer<CallManager> self(this);
  const bool consultationReady = co_await waitUntilLegReferReady(b, QStringLiteral("Consultation"));
  if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
  if (!consultationReady) co_return refuse("Consultation call not established");
  const bool primaryReady = co_await waitUntilLegReferReady(a, QStringLiteral("Primary (held)"));
  if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
  // Each wait can take 8000 ms, in which the other leg may drop, so both are asked again just
  // before the first REFER.
  if (!primaryReady || !a->isReferReady()) co_return refuse("Primary call not established");
  if (!b->isReferReady()) co_return refuse("Consultation call not established");

  // Read while both legs are alive. The parties' names and numbers are needed again when the
  // host's leg is confirmed, by which time the referred legs may have ended.
  const PendingConferenceSnapshot snapshot{remoteDigitsOf(a), remoteNameOfCall(a), remoteDigitsOf(b),
                                           remoteNameOfCall(b), *room};
  // The state from before the merge: it helps decide whether the first call must come off hold,
  // and keepLegsAfterFailedMerge builds on it.
  const AppCallState s = sip_.callState.value();
  MergeStage stage = MergeStage::Start;
  try {
    cancelReferBridgeSafetyTimer();
    legs_.bridgePrimary.reset();
    legs_.bridgeSecondary.reset();
    legs_.conferenceAdmin.reset();
    legs_.conferenceAdminCallId.reset();
    // Raised before the first REFER, because a referred leg may end while this coroutine is still
    // waiting for the answer.
    pbxConferenceJoinPending_ = true;
    pendingConferenceSnapshot_ = snapshot;
    setCallState(s.copyWith({.transferType = TransferType::Conference,
                             .transferStatus = TransferStatus::Transferring,
                             .conferencePrimaryRemoteNumber = snapshot.primaryNumber,
                             .conferencePrimaryRemoteName = snapshot.primaryName,
                             .conferenceSecondaryRemoteNumber = snapshot.secondaryNumber,
                             .conferenceSecondaryRemoteName = snapshot.secondaryName,
                             .awaitingPbxConferenceDualRefer = true}));
    // The added party goes first, while the first call stays on hold. If this fails, neither party
    // has been moved and both calls can be kept.
    co_await referSessionAndWait(b, memberUri, QStringLiteral("callB_User3"), line);
    if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
    stage = MergeStage::AfterReferB;
    // Either source may know of the hold: the leg itself or the state captured before the merge.
    if (a->isLocallyHeld() || s.isOnHold) {
      logDebug(QStringLiteral("[CallManager] Conference: unhold primary (callA / User1) before second REFER"));
      co_await unholdWithRetry(a);
      if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
      setCallState(sip_.callState.value().copyWith({.isOnHold = false}));
      stage = MergeStage::AfterUnhold;
    }
    co_await referSessionAndWait(a, memberUri, QStringLiteral("callA_User1"), line);
    if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
    // Emptied only now that both REFERs are accepted; a failure before this point still finds the
    // legs in place.
    legs_.primary.reset();
    legs_.secondary.reset();
    stage = MergeStage::AfterReferA;
    // The places kept for the two referred legs are given up before the host's own call is dialled
    // on the lane.
    sip_.setActiveCallOverride(nullptr);
    sip_.clearExpectingSecondaryCall();
    // Fields left out of copyWith keep their values, so the old target has to be removed with
    // cleared. The two waiting flags stay up until the host's leg is confirmed or given up.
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
    legs_.conferenceRoom = *room;
    const OutcomeWaiter joinOutcome;
    // Stored before the INVITE goes, so a quick confirmation or an early end finds a waiter to
    // complete.
    adminJoin_ = joinOutcome;
    const QString failureText = QStringLiteral("Failed to join conference room");
    const CallResult sent = co_await inviteWithMakeCallSemantics(*room, line, failureText);
    if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
    if (sent.success) {
      logInfo(QStringLiteral("[CallManager] Conference merge: admin INVITE sent (%1)").arg(*room));
      // Three outcomes: true when the host's leg is confirmed, false when it ended first, and no
      // value when 40000 ms pass without either.
      const std::optional<bool> joined = co_await joinOutcome.wait(kAdminJoinLimitMs);
      if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
      adminJoin_.reset();
      if (joined.value_or(false)) {
        mergeInProgress_ = false;
        co_return CallResult::ok();
      }
      logWarning(QStringLiteral("[CallManager] Conference merge: the host's room leg was not confirmed (%1)").arg(*room),
                 {.showStack = false});
      // Only a timeout can leave a leg that is still being set up; after false it has already
      // ended and adminJoinFailed has cleaned up.
      if (!joined) abandonUnconfirmedAdminLeg(*room);
    }
    adminJoin_.reset();
    // Cleared only if it is still this merge's room.
    if (legs_.conferenceRoom == room) legs_.conferenceRoom.reset();
    clearPendingConferenceJoin();
    // Lowered here because clearPendingConferenceJoin handles only the other waiting flag.
    setCallState(sip_.callState.value().copyWith({.awaitingPbxConferenceDualRefer = false}));
    mergeInProgress_ = false;
    keepLegsAfterFailedMerge(a, b, s);
    co_return CallResult::failure(kHostCouldNotJoin);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[CallManager] mergeConference failed at stage=") + stageName(stage),
             {.error = describeException(e)});
  }
  // Failed steps and other exceptions meet here. The guard comes first, as one of the exceptions
  // means that the manager has gone.
  if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
  if (legs_.conferenceRoom == room) legs_.conferenceRoom.reset();
  clearPendingConferenceJoin();
  setCallState(sip_.callState.value().copyWith(
      {.awaitingPbxConferenceDualRefer = false, .pendingPbxConferenceAdminJoin = false}));
  mergeInProgress_ = false;
  keepLegsAfterFailedMerge(a, b, s);
  // The sentence tells the user which party has already been sent to the bridge. With both sent,
  // what is left to fail is the host's own join, so that case uses the text below.
  switch (stage) {
    case MergeStage::Start:
      co_return CallResult::failure(
          QStringLiteral("Could not refer the consultation call to the member bridge (%1).")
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

QCoro::Task<CallResult> CallManager::mergeIntoConferenceRoom(std::optional<DidModel> line) {
  ConferenceRoomService& rooms = ConferenceRoomService::instance();
  const std::optional<ConferenceRoomAllocation> allocation = rooms.allocate();
  if (!allocation) co_return CallResult::failure(QStringLiteral("No conference room numbers available"));
  const QString roomNumber = allocation->roomNumber;
  const QString adminUri = allocation->adminUri;
  const QString memberUri = allocation->memberUri;
  const CallResult result = co_await mergeConference(adminUri, memberUri, line);
  // The room service outlives the call manager: the room goes back even when the manager went meanwhile.
  if (!result.success) rooms.release(roomNumber);
  co_return result;
}

// Not a pure lookup: it drops a pinned leg that has ended, and if the active call matches the room
// it pins that one. Without a stored room it finds nothing.
LaneCallPtr CallManager::findLivePbxConferenceAdminLeg() {
  if (!legs_.conferenceRoom || legs_.conferenceRoom->isEmpty()) return nullptr;
  if (legs_.conferenceAdmin && legs_.conferenceAdmin->isEnded()) legs_.conferenceAdmin.reset();
  if (legs_.conferenceAdmin) return legs_.conferenceAdmin;
  const LaneCallPtr active = activeCall();
  if (active && !active->isEnded() && callMatchesPbxConferenceAdmin(active, *legs_.conferenceRoom)) {
    legs_.conferenceAdmin = active;
    legs_.conferenceAdminCallId = active->id();
    return active;
  }
  return nullptr;
}

// Compares the remote identity first and then the number that was dialled, since the far end may
// identify itself by something other than the room number.
bool CallManager::callMatchesPbxConferenceAdmin(const LaneCallPtr& call, const QString& room) const {
  if (!call) return false;
  if (digitsMatchConferenceRoom(remoteDigitsOf(call).value_or(QString()), room)) return true;
  return digitsMatchConferenceRoom(outboundInviteTargetDigits(call), room);
}

// An incoming call, a missing request or an exception from the stack all give an empty string, so
// matching a leg does not throw.
QString CallManager::outboundInviteTargetDigits(const LaneCallPtr& call) const {
  try {
    if (!call || call->direction() != CallDirection::Outgoing) return {};
    const SipCallView view = call->callView();
    if (!view.request) return {};
    return digitsAndPlus(view.request->requestUriUser);
  } catch (const std::exception&) {
    return {};
  }
}

// During the join an outgoing leg is taken without comparing numbers; later it must match the
// room. Both cases need the stored room, which the merge sets just before it sends the host's
// INVITE.
void CallManager::maybePinPbxConferenceAdminLeg(const LaneCallPtr& call) {
  if (!call || call->direction() != CallDirection::Outgoing || !legs_.conferenceRoom) return;
  if (pbxConferenceJoinPending_ || sip_.callState.value().pendingPbxConferenceAdminJoin) {
    logDebug(QStringLiteral("[CallManager] Pinned SIP leg for PBX admin room during join (%1)").arg(call->id()));
  } else if (sip_.callState.value().transferType == TransferType::Conference &&
             callMatchesPbxConferenceAdmin(call, *legs_.conferenceRoom)) {
    logInfo(QStringLiteral("[CallManager] Pinned SIP leg for PBX admin room (%1)").arg(call->id()));
  } else {
    return;
  }
  legs_.conferenceAdmin = call;
  legs_.conferenceAdminCallId = call->id();
}

// Acts once per join: the flag and snapshot it needs are cleared first, so a second confirmation
// changes nothing.
void CallManager::applyPendingConferenceJoinUiIfAny() {
  if (!pbxConferenceJoinPending_ || !pendingConferenceSnapshot_) return;
  const PendingConferenceSnapshot snapshot = *pendingConferenceSnapshot_;
  pbxConferenceJoinPending_ = false;
  pendingConferenceSnapshot_.reset();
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
  // Comes after the state is set, so the waiting merge finds the conference established and only
  // has to lower its own flag.
  if (adminJoin_) adminJoin_->complete(true);
}

// Leaves the stored room and awaitingPbxConferenceDualRefer alone; mergeConference clears those
// itself on its failure paths.
void CallManager::clearPendingConferenceJoin() {
  pbxConferenceJoinPending_ = false;
  pendingConferenceSnapshot_.reset();
  legs_.conferenceAdmin.reset();
  legs_.conferenceAdminCallId.reset();
  const AppCallState& state = sip_.callState.value();
  if (state.pendingPbxConferenceAdminJoin) setCallState(state.copyWith({.pendingPbxConferenceAdminJoin = false}));
}

void CallManager::abandonUnconfirmedAdminLeg(const QString& room) {
  SipAccountLane* lane = sip_.uiCallLane();
  const LaneCallPtr leg = lane ? lane->currentCall : nullptr;
  // The join is called off before the leg is ended, so adminJoinFailed no longer takes that end
  // for a failed join.
  clearPendingConferenceJoin();
  // The lane's current call may be another one by now, so it is ended only if it matches the room.
  if (!leg || leg->isEnded() || !callMatchesPbxConferenceAdmin(leg, room)) return;
  // Its end is no end of the session: the parties' calls take its place.
  lane->queuedHangupCallIds.insert(leg->id());
  terminateLaneCall(leg);
}

// Decides by which legs are still alive, not by the stage reached: both are put back as before the
// merge, a single one becomes the ordinary call, and with none the session ends.
void CallManager::keepLegsAfterFailedMerge(const LaneCallPtr& first, const LaneCallPtr& added,
                                           const AppCallState& before) {
  SipAccountLane* lane = sip_.uiCallLane();
  if (!lane) return;
  const LaneCallPtr held = first && !first->isEnded() ? first : nullptr;
  const LaneCallPtr talking = added && !added->isEnded() ? added : nullptr;
  lane->secondaryInviteCall.reset();
  sip_.clearExpectingSecondaryCall();
  if (held && talking) {
    logInfo(QStringLiteral("[CallManager] Merge failed — both calls kept: the first on hold, the added party on the line"));
    // With both legs set again, mergeConference finds what it requires, so the user can try the
    // merge once more.
    legs_.primary = held;
    legs_.secondary = talking;
    lane->currentCall = held;
    lane->secondaryCallId = talking->id();
    sip_.setActiveCallOverride(held);
    // The merge may already have taken the first call off hold. Its callback ignores the result,
    // and nothing waits for it here.
    if (!held->isLocallyHeld()) held->changeHold(true, [](bool) {});
    // Back to consulting, with the party fields emptied because no conference came about.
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
  legs_.primary.reset();
  legs_.secondary.reset();
  lane->secondaryCallId.reset();
  // The case of two live calls has returned above, so at most one is left here. If it is the first
  // call it may still be on hold, hence the release before continuing on it.
  if (const LaneCallPtr left = held ? held : talking) {
    logInfo(QStringLiteral("[CallManager] Merge failed — continuing on the call that is left (%1)").arg(left->id()));
    lane->currentCall = left;
    releaseLocalHoldIfNeeded(left);
    continueOnLeg(left);
    return;
  }
  logInfo(QStringLiteral("[CallManager] Merge failed — no call is left"));
  // The override goes before the session is ended, so it does not keep pointing at a finished
  // call.
  lane->activeCallOverride.reset();
  lane->endSessionCall(withTransferReset(sip_.callState.value(), {.status = CallStatus::Ended,
                                                                  .direction = cleared<CallDirection>(),
                                                                  .endReason = CallEndReason::Normal}));
}

// Tells the caller whether a leg's end was the host failing to get in. While the REFERs are under
// way the join is pending but adminJoin_ is not set, so the ends of the referred legs give false.
bool CallManager::adminJoinFailed() {
  if (!pbxConferenceJoinPending_ || !adminJoin_ || adminJoin_->isCompleted()) return false;
  logWarning(QStringLiteral("[CallManager] The host's room leg ended before it was confirmed"), {.showStack = false});
  // False, unlike the missing value of a timeout, tells the merge that there is no leg left to
  // hang up.
  adminJoin_->complete(false);
  clearPendingConferenceJoin();
  return true;
}

void CallManager::onCallConfirmed() {
  // The lane made the confirmed call its session call just before this.
  SipAccountLane* lane = sip_.uiCallLane();
  // Must come before the join is applied: that step lowers the flags by which the leg is pinned
  // without a number match. In the reverse order a room leg with an unfamiliar identity might not
  // be pinned.
  maybePinPbxConferenceAdminLeg(lane ? lane->currentCall : nullptr);
  applyPendingConferenceJoinUiIfAny();
  // Runs for a confirmed call whether or not a conference was being joined.
  scheduleOutboundMicrophoneRepair(lane ? lane->currentCall : nullptr);
}

}  // namespace tolvane

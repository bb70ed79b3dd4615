/*
 * Moves a call to another party by SIP REFER and tracks the second leg that an attended transfer
 * or a conference needs. While the user talks to both sides the legs sit in the book's primary and
 * secondary slots; once a REFER goes out they move to its bridge slots, and whoever takes a leg
 * out of a slot is the one who deals with it. The methods are coroutines, so after a wait they
 * compare the bridge slot with the call they started on to learn whether a hang-up or a far-end
 * report overtook them. The state saved before the REFER must outlive its answer, because a
 * failure can still be reported after the far end accepted.
 */
#include "services/sip/call_transfers.h"

#include "core/config/app_config.h"
#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "services/authentication_service.h"
#include "services/sip/call_book.h"
#include "services/sip/call_desk.h"
#include "services/sip/outbound_call_rules.h"
#include "services/sip/outcome_waiter.h"
#include "services/sip/remote_identity.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

#include <QPointer>

namespace tolvane {
namespace {

// Limits only the wait for the REFER's own answer. The safety delay below starts after that
// answer, so at the extreme the primary leg goes about 12 + 6 + 0.5 = 18.5 s after sending.
constexpr qint64 kReferAnswerLimitMs = 12000;
constexpr qint64 kReferBridgeSafetyMs = 6000;
// Counted from the report that the target answered; the second leg goes after 2 s and the first
// 0.5 s later, at 2.5 s.
constexpr qint64 kAcceptedHangupDelayMs = 2000;
constexpr qint64 kBetweenLegsMs = 500;

// Tries the shared phone number match first, then compares the reduced forms with and without plus
// signs, so that "+4930123" and "4930123" count as one party. An empty reduced candidate is turned
// down before that comparison, since two empty strings would otherwise be equal.
bool matchesRemote(const QString& target, const std::optional<QString>& candidate) {
  if (!candidate || candidate->trimmed().isEmpty()) return false;
  if (phoneNumberMatches(target, *candidate)) return true;
  const QString a = reducedNumber(target);
  const QString b = reducedNumber(*candidate);
  if (b.isEmpty()) return false;
  return a == b || QString(a).remove(QLatin1Char('+')) == QString(b).remove(QLatin1Char('+'));
}

// Idle, Completed and Failed do not count. secondLegSurvivesPrimary relies on this to tell a
// running consultation from one that is already over.
bool inProgress(TransferStatus status) {
  return status == TransferStatus::Initiating || status == TransferStatus::Consulting ||
         status == TransferStatus::Transferring;
}

// Result for a transfer whose call left the bridge slot during the wait. A call that has ended
// points to a hang-up; one still up means the far end's failure report already restored it, so the
// caller must not touch the state again.
CallResult overtakenTransfer(const LaneCallPtr& call) {
  return CallResult::failure(call->isEnded() ? QStringLiteral("Call ended") : QStringLiteral("Transfer Failed"));
}

// Gives an empty string when the target has no usable user part. Both transfers check for that
// before they move any leg into the bridge.
QString referToUri(const QString& target) {
  const QString user = sipTargetUser(target);
  if (user.isEmpty()) return {};
  return QStringLiteral("sip:%1@%2").arg(user, AppConfig::current().sipWsHost);
}

}  // namespace

CallTransfers::CallTransfers(SipService& sip, CallBook& book, CallDesk& desk) : sip_(sip), book_(book), desk_(desk) {}

void CallTransfers::setCallState(const AppCallState& state) {
  sip_.setUiCallState(state);
}

// Looks at the call's own identity as well as at the number on screen, because either may be
// missing. A blank target matches nobody.
bool CallTransfers::isTransferTargetSameAsCurrentRemote(const QString& target, const LaneCallPtr& call) const {
  if (target.trimmed().isEmpty()) return false;
  if (call && matchesRemote(target, call->remoteIdentity().identityUser)) return true;
  return matchesRemote(target, sip_.callState.value().remoteNumber);
}

// The first match wins: the current remote party, then the user's own extension, then the number
// of the chosen line. The extension must be equal character for character, while the line's number
// goes through the looser phone number match. Expects a number already run through
// prepareOutboundNumber.
std::optional<QString> CallTransfers::targetRefusal(const QString& prepared, TransferAction action,
                                                    const std::optional<DidModel>& line) const {
  const bool adding = action == TransferAction::Conference;
  if (isTransferTargetSameAsCurrentRemote(prepared, sip_.activeCall()))
    return adding ? QStringLiteral("Cannot add the person you are already talking to")
                  : QStringLiteral("Cannot transfer to the person you are already talking to");
  const std::optional<UserModel> user = AuthService::instance().user.value();
  if (user && prepared == extensionNumberOf(user->extensionRoute))
    return adding ? QStringLiteral("Cannot add your own extension")
                  : QStringLiteral("Cannot transfer to your own extension");
  if (line && phoneNumberMatches(prepared, line->number))
    return adding ? QStringLiteral("Cannot add your own DID") : QStringLiteral("Cannot transfer to your own DID");
  return std::nullopt;
}

// An empty number yields no reason here, so an unfilled field shows no error; transferRefusal does
// turn it down when the transfer is really asked for.
std::optional<QString> CallTransfers::dialBlockReason(const QString& target, TransferAction action,
                                                      const std::optional<DidModel>& line) const {
  if (!sip_.activeCall()) return QStringLiteral("No active call");
  const QString prepared = prepareOutboundNumber(target.trimmed());
  if (prepared.isEmpty()) return std::nullopt;
  return targetRefusal(prepared, action, line);
}

// Names the outbound number for the new call. Without a signed-in user or a resolved number the
// list is empty and the REFER goes out without the header.
QStringList CallTransfers::transferReferHeaders(const std::optional<DidModel>& line) const {
  const std::optional<UserModel> user = AuthService::instance().user.value();
  if (!user) return {};
  const std::optional<QString> did = resolveOutboundDid(*user, line);
  if (!did || did->isEmpty()) return {};
  return {QStringLiteral("X-Outbound-DID: ") + *did};
}

// One handler serves two stages. Accepted or Rejected completes the waiter and resumes this
// coroutine; any other progress is a later report on the new call and goes to onReferOutcome. No
// member is used after the wait, but the caller must check that the object still exists before it
// goes on.
QCoro::Task<CallTransfers::ReferAnswer> CallTransfers::referAndWait(LaneCallPtr call, QString target,
                                                                    QStringList headers,
                                                                    std::optional<LaneDialogIds> replaces) {
  OutcomeWaiter answered;
  const QPointer<CallTransfers> self(this);
  bool sent = false;
  try {
    // The call keeps this handler while its REFER lives: a strong link back to the call would keep both.
    const std::weak_ptr<LaneCall> weakCall = call;
    sent = call->refer(target, headers, replaces, [self, weakCall, answered](ReferProgress progress) {
      if (progress == ReferProgress::Accepted || progress == ReferProgress::Rejected) {
        answered.complete(progress == ReferProgress::Accepted);
        return;
      }
      if (self) self->onReferOutcome(weakCall.lock(), progress);
    });
  } catch (const std::exception& e) {
    logError(QStringLiteral("[CallManager] REFER could not be sent"), {.error = describeException(e)});
  }
  if (!sent) co_return ReferAnswer::NotSent;
  // No answer within the limit leaves the result empty and counts as Rejected, so the caller
  // restores the call instead of waiting on.
  const std::optional<bool> accepted = co_await answered.wait(kReferAnswerLimitMs);
  co_return accepted.value_or(false) ? ReferAnswer::Accepted : ReferAnswer::Rejected;
}

// Handles the final report of an accepted REFER: success starts taking the legs down, anything
// else brings them back. The call arrives through a weak pointer and may already be gone.
void CallTransfers::onReferOutcome(const LaneCallPtr& call, ReferProgress progress) {
  // Only the REFER of the transfer under way counts: a hang-up or an earlier failure took its legs.
  if (!call || call != book_.bridgePrimary()) return;
  if (progress == ReferProgress::Succeeded) {
    const AppCallState& state = sip_.callState.value();
    if (state.transferStatus == TransferStatus::Transferring)
      setCallState(state.copyWith({.transferStatus = TransferStatus::Completed}));
    logInfo(QStringLiteral("[CallManager] Transfer target answered"));
    // The task is not awaited: QCoro starts it at once and it runs on after the returned handle is
    // dropped.
    [[maybe_unused]] auto accepting = onTransferAccepted();
    return;
  }
  // The far end took the REFER but could not reach the target: the caller is still with us.
  logWarning(QStringLiteral("[CallManager] Transfer failed at the far end — keeping the call"), {.showStack = false});
  referBridgeSafetyTimer_.stop();
  // Emptying both bridge slots before anything is restored keeps a late timer or acceptance from
  // ending the legs that are being given back.
  const LaneCallPtr primary = book_.takeBridgePrimary();
  const LaneCallPtr consultation = book_.takeBridgeSecondary();
  const AppCallState before = stateBeforeRefer_.value_or(sip_.callState.value());
  stateBeforeRefer_.reset();
  // A blind transfer has no consultation leg and needs only its state back. After an attended one
  // the pair returns to the consultation slots with the first call pinned, so the user can cancel
  // or try again.
  if (consultation && !consultation->isEnded()) {
    book_.setConsultation(primary, consultation);
    sip_.setActiveCallOverride(primary);
  }
  setCallState(
      before.copyWith({.errorMessage = QStringLiteral("Transfer Failed"), .transferStatus = TransferStatus::Failed}));
}

// Must start only once the far end accepted, since it hangs up legs that a refused REFER has to
// keep. Example: if success is reported 5 s after acceptance, this fires at 6 s and takes both
// legs, and onTransferAccepted finds the slots empty when its wait ends at 7 s.
void CallTransfers::scheduleReferBridgeFallback() {
  referBridgeSafetyTimer_.start(kReferBridgeSafetyMs, [this] {
    if (!book_.bridgePending()) return;
    logWarning(QStringLiteral("[CallManager] REFER bridge timed out — forcing local hangup of both legs"),
               {.showStack = false});
    [[maybe_unused]] auto forcing = forceTerminatePendingBridge();
  });
}

// The timer stops along with the bridge; left running, it could fire on the legs of the next
// transfer.
void CallTransfers::dropPendingBridge() {
  referBridgeSafetyTimer_.stop();
  book_.clearBridge();
}

QCoro::Task<> CallTransfers::forceTerminatePendingBridge() {
  // Both legs are taken before the first wait, so a transfer acceptance meanwhile finds nothing to end.
  const LaneCallPtr primary = book_.takeBridgePrimary();
  const LaneCallPtr secondary = book_.takeBridgeSecondary();
  terminateLaneCall(secondary);
  co_await delay(kBetweenLegsMs);
  terminateLaneCall(primary);
  desk_.refreshCallRecords();
}

// Checks run from the connection to the call to the number, and the first failure is returned.
// When it returns none there is an active call, which both callers fetch right afterwards with no
// wait in between.
std::optional<CallResult> CallTransfers::transferRefusal(const char* name, const QString& target,
                                                         const QString& prepared, TransferAction action,
                                                         const std::optional<DidModel>& line) const {
  logInfo(QStringLiteral("[CallManager] %1 requested - target: %2").arg(QLatin1String(name), target));
  if (callLaneReconnecting(sip_)) return blockedWhileReconnecting(name);
  if (!sip_.activeCall()) return CallResult::failure(QStringLiteral("No active call to transfer"));
  if (prepared.isEmpty()) return CallResult::failure(QStringLiteral("Transfer target cannot be empty"));
  if (auto refusal = targetRefusal(prepared, action, line)) return CallResult::failure(*refusal);
  return std::nullopt;
}

// A success means that the far end accepted the REFER, not that the target answered. The local leg
// is still up at that point and goes later, through onTransferAccepted or the safety timer.
QCoro::Task<CallResult> CallTransfers::blind(QString target, std::optional<DidModel> line) {
  const QString prepared = prepareOutboundNumber(target);
  if (auto refused = transferRefusal("blindTransfer", target, prepared, TransferAction::Blind, line))
    co_return *refused;
  const LaneCallPtr call = sip_.activeCall();
  const QString referTo = referToUri(prepared);
  if (referTo.isEmpty()) co_return CallResult::failure(QStringLiteral("Please enter a valid phone number"));

  // Copied before the first change, because it serves both the rollback below and a failure
  // reported after acceptance.
  const AppCallState before = sip_.callState.value();
  setCallState(before.copyWith({.transferType = TransferType::Blind,
                                .transferStatus = TransferStatus::Transferring,
                                .transferTarget = prepared}));
  referBridgeSafetyTimer_.stop();
  // The bridge must be set before the REFER is sent: onReferOutcome ignores reports for a call
  // that is not the bridge's primary, and the check after the wait compares against the same slot.
  book_.setBridge(call, nullptr);
  stateBeforeRefer_ = before;
  logInfo(QStringLiteral("[CallManager] Executing blind transfer REFER to: ") + referTo);
  const QPointer<CallTransfers> self(this);
  const ReferAnswer answer = co_await referAndWait(call, referTo, transferReferHeaders(line), std::nullopt);
  // The wait can outlast this object, so no member may be touched before this test.
  if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
  // A hang-up, or the far end's report that the target failed, came while the REFER waited for its answer.
  if (book_.bridgePrimary() != call) co_return overtakenTransfer(call);
  if (answer != ReferAnswer::Accepted) {
    // Taking the call out of the bridge makes onReferOutcome ignore any later report of this
    // REFER.
    book_.takeBridgePrimary();
    stateBeforeRefer_.reset();
    referBridgeSafetyTimer_.stop();
    setCallState(before.copyWith({.transferType = TransferType::None, .transferStatus = TransferStatus::Failed}));
    logWarning(QStringLiteral("[CallManager] Blind transfer REFER %1 — call kept")
                   .arg(answer == ReferAnswer::NotSent ? QStringLiteral("not sent") : QStringLiteral("refused")),
               {.showStack = false});
    co_return CallResult::failure(answer == ReferAnswer::NotSent ? QStringLiteral("The transfer could not be sent")
                                                                 : QStringLiteral("The transfer was refused"));
  }
  scheduleReferBridgeFallback();
  logInfo(QStringLiteral("[CallManager] REFER accepted — local hangup deferred until transfer completes"));
  // Only the call status changes here. The transfer status stays Transferring, which
  // onReferOutcome needs to find before it may show Completed.
  setCallState(sip_.callState.value().copyWith({.status = CallStatus::Ended}));
  desk_.refreshCallRecords();
  logInfo(QStringLiteral("[CallManager] Blind transfer completed"));
  co_return CallResult::ok();
}

// A success means that the second leg was dialled; Consulting is shown only when
// onSecondLegAnswered runs. An exception from the hold or the dial becomes an ordinary failure, so
// both take the same way back to the first call.
QCoro::Task<CallResult> CallTransfers::consult(QString target, std::optional<DidModel> line) {
  const QString prepared = prepareOutboundNumber(target);
  if (auto refused = transferRefusal("initiateAttendedTransfer", target, prepared, TransferAction::Attended, line))
    co_return *refused;
  const LaneCallPtr call = sip_.activeCall();

  const AppCallState before = sip_.callState.value();
  book_.setPrimary(call);
  // Kept because complete runs much later and without a line argument, yet its REFER has to name
  // the same one.
  transferDid_ = line;
  CallResult result;
  try {
    logInfo(QStringLiteral("[CallManager] Putting primary call on hold for attended transfer"));
    holdPrimaryForSecondLeg(call, TransferType::Attended, prepared);
    logInfo(QStringLiteral("[CallManager] Making consultation call (makeCall semantics) to: ") + prepared);
    result = co_await desk_.inviteLeg(prepared, line, QStringLiteral("Failed to initiate consultation call"));
  } catch (const std::exception& e) {
    logError(QStringLiteral("[CallManager] Exception during initiateAttendedTransfer"),
             {.error = describeException(e)});
    result = CallResult::failure(describeException(e));
  }
  if (result.success) {
    logInfo(QStringLiteral("[CallManager] Consultation call initiated successfully"));
    co_return result;
  }
  logWarning(
      QStringLiteral("[CallManager] Consultation call failed: ") + result.failedToInitiateMessage.value_or(QString()),
      {.showStack = false});
  returnToPrimaryAfterFailedDial(before);
  co_return result;
}

// The hold is shown at once and the outcome of the hold request is ignored. The call is pinned as
// the active one first, so that the second leg does not take its place while it is dialled.
void CallTransfers::holdPrimaryForSecondLeg(const LaneCallPtr& call, TransferType type, const QString& target) {
  sip_.setActiveCallOverride(call);
  call->changeHold(true, [](bool) {});
  setCallState(sip_.callState.value().copyWith({.isOnHold = true,
                                                .transferType = type,
                                                .transferStatus = TransferStatus::Initiating,
                                                .transferTarget = target}));
  sip_.markExpectingSecondaryCall();
}

// The hold is released while the book still has the primary; clearing the slot first would leave
// nothing to release. The state returns to what it was before the dial, except that it shows no
// hold and a failed transfer.
void CallTransfers::returnToPrimaryAfterFailedDial(const AppCallState& before) {
  releaseLocalHoldIfNeeded(book_.primary());
  book_.setPrimary(nullptr);
  sip_.clearExpectingSecondaryCall();
  setCallState(before.copyWith(
      {.isOnHold = false, .transferType = TransferType::None, .transferStatus = TransferStatus::Failed}));
}

QCoro::Task<CallResult> CallTransfers::complete() {
  logInfo(QStringLiteral("[CallManager] completeAttendedTransfer requested"));
  if (callLaneReconnecting(sip_)) co_return blockedWhileReconnecting("completeAttendedTransfer");
  // The secondary slot is filled by onSecondLegAnswered, so a consultation that is still ringing
  // cannot be completed.
  if (!book_.primary() || !book_.secondary()) {
    logWarning(
        QStringLiteral("[CallManager] completeAttendedTransfer failed: missing calls (primary: %1, secondary: %2)")
            .arg(book_.primary() ? "true" : "false", book_.secondary() ? "true" : "false"),
        {.showStack = false});
    co_return CallResult::failure(QStringLiteral("Both calls required for attended transfer"));
  }
  const AppCallState before = sip_.callState.value();
  setCallState(before.copyWith({.transferStatus = TransferStatus::Transferring}));
  const QString target = before.transferTarget.value_or(QString()).trimmed();
  const QString referTo = referToUri(target);
  const std::optional<LaneDialogIds> replaces = book_.secondary()->dialogIds();
  // No leg has moved yet, so putting the shown state back is enough to undo the attempt.
  if (target.isEmpty() || referTo.isEmpty() || !replaces) {
    logWarning(QStringLiteral("[CallManager] completeAttendedTransfer failed: no transfer target"),
               {.showStack = false});
    setCallState(before);
    co_return CallResult::failure(QStringLiteral("Transfer target not set"));
  }
  // From here the legs belong to the REFER: with the bridge's secondary set, onSecondLegEnded
  // leaves the end of the consultation alone instead of returning to the held caller.
  const LaneCallPtr primary = book_.takePrimary();
  const LaneCallPtr consultation = book_.takeSecondary();
  logInfo(QStringLiteral("[CallManager] Consultation REFER (bridge others): ") + referTo);
  referBridgeSafetyTimer_.stop();
  book_.setBridge(primary, consultation);
  stateBeforeRefer_ = before;
  sip_.setActiveCallOverride(nullptr);
  const QPointer<CallTransfers> self(this);
  // The REFER goes out on the held first call, and the consultation's dialog ids tell the referred
  // party which dialog its new call replaces.
  const ReferAnswer answer = co_await referAndWait(primary, referTo, transferReferHeaders(transferDid_), replaces);
  if (!self) co_return CallResult::failure(QStringLiteral("Call ended"));
  if (book_.bridgePrimary() != primary) co_return overtakenTransfer(primary);
  if (answer != ReferAnswer::Accepted) {
    logWarning(QStringLiteral("[CallManager] Consultation REFER %1 — both calls kept")
                   .arg(answer == ReferAnswer::NotSent ? QStringLiteral("not sent") : QStringLiteral("refused")),
               {.showStack = false});
    referBridgeSafetyTimer_.stop();
    book_.clearBridge();
    stateBeforeRefer_.reset();
    // Undoes the move into the bridge, so the user is back in the consultation with both legs and
    // may complete or cancel again.
    book_.setConsultation(primary, consultation);
    sip_.setActiveCallOverride(primary);
    setCallState(before);
    co_return CallResult::failure(answer == ReferAnswer::NotSent ? QStringLiteral("Failed to send transfer REFER")
                                                                 : QStringLiteral("The transfer was refused"));
  }
  scheduleReferBridgeFallback();
  logInfo(QStringLiteral("[CallManager] Attended transfer REFER sent, waiting for acceptance"));
  co_return CallResult::ok();
}

QCoro::Task<CallResult> CallTransfers::cancel() {
  logInfo(QStringLiteral("[CallManager] cancelAttendedTransfer requested"));
  if (callLaneReconnecting(sip_)) co_return blockedWhileReconnecting("cancelAttendedTransfer");
  if (book_.secondary()) {
    logDebug(QStringLiteral("[CallManager] Hanging up secondary call"));
    // If this leg's end is reported after the reset below, onSecondLegEnded finds no transfer type
    // and only ends the ringing.
    terminateLaneCall(book_.takeSecondary());
  } else if (SipAccountLane* lane = sip_.uiCallLane(); lane && lane->legs().secondaryInviteCall()) {
    // The consultation leg still rings: it has no answered handle yet.
    terminateLaneCall(lane->legs().secondaryInviteCall());
  }
  if (book_.primary()) {
    logDebug(QStringLiteral("[CallManager] Resuming primary call from hold"));
    releaseLocalHoldIfNeeded(book_.primary());
  }
  // The target is cleared explicitly, so no later step can read the cancelled one.
  setCallState(sip_.callState.value().copyWith({.isOnHold = false,
                                                .transferType = TransferType::None,
                                                .transferStatus = TransferStatus::Idle,
                                                .transferTarget = cleared<QString>()}));
  book_.setPrimary(nullptr);
  sip_.setActiveCallOverride(nullptr);
  sip_.clearExpectingSecondaryCall();
  logInfo(QStringLiteral("[CallManager] Attended transfer cancelled - returned to primary call"));
  co_return CallResult::ok();
}

// The leg is stored before the cases are told apart, so a waiting call that is answered without a
// transfer is kept as the secondary too.
void CallTransfers::onSecondLegAnswered(LaneCallPtr call) {
  book_.setSecondary(std::move(call));
  logInfo(QStringLiteral("[CallManager] Secondary call connected and stored (call_id: %1)")
              .arg(book_.secondary() ? book_.secondary()->id() : QStringLiteral("null")));
  desk_.endRinging();
  const AppCallState& state = sip_.callState.value();
  const bool conference = state.transferType == TransferType::Conference;
  // A finished conference without a primary has nothing left to merge, so the leg must not bring
  // its old display back as Consulting.
  if (conference && state.transferStatus == TransferStatus::Completed && !book_.primary()) {
    logInfo(
        QStringLiteral("[CallManager] Secondary leg answered with stale PBX-conference banner (no merge primary ref) "
                       "— clearing conference UI"));
    setCallState(withTransferReset(state));
    return;
  }
  if (state.transferType == TransferType::None) {
    logDebug(
        QStringLiteral("[CallManager] Secondary answered (call waiting) — not switching to transfer consulting UI"));
    return;
  }
  setCallState(state.copyWith({.transferStatus = TransferStatus::Consulting}));
  if (!conference || !book_.primary()) return;
  // All three talk before the merge: the first call comes back while the added party is on the line.
  logInfo(
      QStringLiteral("[CallManager] Conference: secondary answered — will resume primary so all three are active "
                     "before merge"));
  // The lambda captures nothing and gets its values as parameters on purpose: parameters are kept
  // in the coroutine's frame, while captures would die with the temporary lambda at its first
  // wait.
  [[maybe_unused]] auto resuming = [](QPointer<CallTransfers> self, LaneCallPtr primary) -> QCoro::Task<> {
    const bool resumed = co_await self->desk_.resumeHeld(primary);
    if (!self) co_return;
    if (!resumed)
      logWarning(QStringLiteral("[CallManager] Conference: auto-unhold primary after secondary answered failed — user "
                                "can still tap merge"),
                 {.showStack = false});
    // Read afresh, since the conference may have been cancelled while the resume was under way.
    const AppCallState now = self->sip_.callState.value();
    if (now.transferType == TransferType::Conference) self->setCallState(now.copyWith({.isOnHold = false}));
  }(QPointer<CallTransfers>(this), book_.primary());
}

// The conferences took the ends that are theirs before this.
void CallTransfers::onSecondLegEnded() {
  // The shown transfer decides what the end means: expected after a completed attended transfer, a
  // matter of call waiting when there is no transfer, otherwise a lost consultation that leads
  // back to the held caller.
  const AppCallState& state = sip_.callState.value();
  if (state.transferType == TransferType::Attended && state.transferStatus == TransferStatus::Completed) {
    logInfo(QStringLiteral("[CallManager] Attended transfer completed - secondary call ended as expected"));
    book_.setSecondary(nullptr);
    return;
  }
  if (state.transferType == TransferType::None) {
    logDebug(
        QStringLiteral("[CallManager] Secondary leg ended (call waiting / no transfer) — clearing incoming UI only"));
    desk_.endRinging();
    return;
  }
  // A consultation leg that ended before the transfer went out: back to the held caller. Once the REFER is
  // under way the pending legs belong to the transfer.
  if (book_.bridgeSecondary()) return;
  logDebug(QStringLiteral("[CallManager] Secondary call ended during transfer/consultation"));
  book_.setSecondary(nullptr);
  if (book_.primary()) {
    releaseLocalHoldIfNeeded(book_.primary());
    // Pinning the held call makes it active again, so the primary slot can be emptied below
    // without losing it.
    sip_.setActiveCallOverride(book_.primary());
  }
  setCallState(state.copyWith({.isOnHold = false,
                               .transferType = TransferType::None,
                               .transferStatus = TransferStatus::Idle,
                               .transferTarget = cleared<QString>()}));
  book_.setPrimary(nullptr);
  sip_.clearExpectingSecondaryCall();
  logInfo(QStringLiteral("[CallManager] Returned to primary call after secondary ended"));
}

QCoro::Task<> CallTransfers::onTransferAccepted() {
  if (!book_.bridgePending()) {
    logDebug(QStringLiteral("[CallManager] Transfer accepted — no deferred local hangups (PBX/other flow)"));
    co_return;
  }
  // The target has answered, so the state from before the REFER must no longer be put back.
  stateBeforeRefer_.reset();
  logInfo(QStringLiteral("[CallManager] Transfer accepted - waiting before hangup"));
  const QPointer<CallTransfers> self(this);
  co_await delay(kAcceptedHangupDelayMs);
  if (!self) co_return;
  // Each leg is taken only when its turn comes, not before the waits. A hang-up or the safety
  // timer that took it meanwhile leaves the slot empty, and the step is skipped.
  if (LaneCallPtr secondary = book_.takeBridgeSecondary()) {
    logInfo(QStringLiteral("[CallManager] Hanging up secondary call after transfer accepted"));
    terminateLaneCall(secondary);
  }
  co_await delay(kBetweenLegsMs);
  if (!self) co_return;
  if (LaneCallPtr primary = book_.takeBridgePrimary()) {
    logInfo(QStringLiteral("[CallManager] Hanging up primary call after transfer accepted"));
    terminateLaneCall(primary);
  }
  referBridgeSafetyTimer_.stop();
  desk_.refreshCallRecords();
}

// Rebuilds the display from the leg's own identity, since the state still describes the other
// party. The leg must not be null, and a number that comes out empty is stored as none.
void CallTransfers::continueOnLeg(const LaneCallPtr& leg) {
  sip_.setActiveCallOverride(leg);
  const RemoteIdentitySources remote = leg->remoteIdentity();
  const QString number = remoteNumberOf(remote.identityUser);
  AppCallState back = withTransferReset(sip_.callState.value());
  back.status = CallStatus::Established;
  back.isOnHold = false;
  back.remoteNumber = number.isEmpty() ? std::nullopt : std::optional<QString>(number);
  back.remoteName = remoteNameOf(remote);
  setCallState(back);
  desk_.startCallTimer();
}

// A completed attended transfer does not count, because its second leg is expected to end too; a
// completed conference does, because the added party is still on the line.
bool CallTransfers::secondLegSurvivesPrimary() const {
  const AppCallState& state = sip_.callState.value();
  if (!book_.secondary()) return false;
  if (state.transferType == TransferType::Attended) return inProgress(state.transferStatus);
  return state.transferType == TransferType::Conference &&
         (state.transferStatus == TransferStatus::Completed || inProgress(state.transferStatus));
}

// Call only when secondLegSurvivesPrimary holds: the secondary is taken and used without a null
// check. The ended primary is dropped first, so nothing later tries to resume it.
void CallTransfers::continueOnSurvivingLeg() {
  const bool attended = sip_.callState.value().transferType == TransferType::Attended;
  logInfo(attended
              ? QStringLiteral("[CallManager] Primary leg ended during attended consult — keeping consultation leg")
              : QStringLiteral("[CallManager] Primary leg ended during conference — secondary still active "
                               "(preserving ref)"));
  desk_.cancelIncomingNotification();
  desk_.endRinging();
  book_.setPrimary(nullptr);
  desk_.refreshCallRecords();
  // The lane already took the leg for its own call once the first one ended: it is the call now, not a
  // second leg, so hang-up, hold and a later transfer act on it.
  continueOnLeg(book_.takeSecondary());
  sip_.clearExpectingSecondaryCall();
}

}  // namespace tolvane

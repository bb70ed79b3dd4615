/*
 * Answers whether a lane has a live call, and moves its legs between three handles: the lane's
 * call, the pinned one that stands in for it, and a second leg that is not yet connected. The
 * moves swap these handles, the second leg's id and the mark for an expected consultation. None of
 * them ends a session or shows a new call state, so the caller does both.
 */
#include "services/sip/lane_call_legs.h"

namespace tolvane {

// Checks the lane's call and the pinned one separately, so a pinned call that has ended does not
// hide a live one behind it.
bool LaneCallLegs::hasLiveCall() const {
  if ((currentCall_ && !currentCall_->isEnded()) || (activeCallOverride_ && !activeCallOverride_->isEnded()))
    return true;
  if (secondaryInviteCall_ && !secondaryInviteCall_->isEnded()) return true;
  const AppCallState& state = callState_.value();
  // A ring announced before its INVITE has no session yet: the registration its INVITE needs must go on.
  if (state.status == CallStatus::Ringing && state.isIncoming()) return false;
  return state.status == CallStatus::Ringing || state.status == CallStatus::Connecting ||
         state.status == CallStatus::Established;
}

bool LaneCallLegs::hasLiveCallSession() const {
  const LaneCallPtr shown = shownCall();
  if (shown && !shown->isEnded()) return true;
  if (secondaryInviteCall_ && !secondaryInviteCall_->isEnded()) return true;
  const CallStatus status = callState_.value().status;
  return status == CallStatus::Ringing || status == CallStatus::Connecting || status == CallStatus::Established;
}

void LaneCallLegs::trackSecondaryInvite(const LaneCallPtr& call) {
  secondaryCallId_ = call->id();
  secondaryInviteCall_ = call;
}

void LaneCallLegs::secondaryAnswered(const QString& callId, bool consultation) {
  secondaryCallId_ = callId;
  secondaryInviteCall_.reset();
  if (consultation) expectingSecondaryCall_ = false;
}

void LaneCallLegs::forgetSecondary() {
  secondaryCallId_.reset();
  secondaryInviteCall_.reset();
}

void LaneCallLegs::promoteSecondaryInvite() {
  // Taken over first: forgetSecondary drops the handle.
  currentCall_ = secondaryInviteCall_;
  forgetSecondary();
  activeCallOverride_.reset();
}

void LaneCallLegs::forgetSessionLegs() {
  currentCall_.reset();
  activeCallOverride_.reset();
  forgetSecondary();
}

void LaneCallLegs::forgetCall(const QString& callId) {
  if (currentCall_ && currentCall_->id() == callId) currentCall_.reset();
  if (activeCallOverride_ && activeCallOverride_->id() == callId) activeCallOverride_.reset();
}

void LaneCallLegs::keepAfterFailedMerge(const LaneCallPtr& held, const LaneCallPtr& talking) {
  secondaryInviteCall_.reset();
  expectingSecondaryCall_ = false;
  if (held && talking) {
    // With A held and B talking, A is both the lane's call and the pinned one, and B stays only as
    // the second leg's id.
    currentCall_ = held;
    activeCallOverride_ = held;
    secondaryCallId_ = talking->id();
    return;
  }
  secondaryCallId_.reset();
  if (const LaneCallPtr& left = held ? held : talking) {
    currentCall_ = left;
    return;
  }
  activeCallOverride_.reset();
}

}  // namespace tolvane

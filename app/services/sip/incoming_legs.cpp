/*
 * Finds which SIP leg belongs to the ringing call, combining the ring's account with the lanes and
 * the active call of the SIP service. A lane can hold a current call and a secondary INVITE side
 * by side, so the lookups check both, in an order that depends on the question. Most only read;
 * resolveToAnswer may also move the focus to another lane.
 */
#include "services/sip/incoming_legs.h"

#include "services/sip/incoming_call_record.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

namespace tolvane {

bool isLiveLeg(const LaneCallPtr& call) { return call && !call->isEnded(); }

LaneCallPtr currentLeg(const SipAccountLane& lane) {
  return lane.legs().shownCall();
}

// An account without a lane is treated like an unknown account: the lane of the shown call is
// used.
SipAccountLane* IncomingLegs::lane() const {
  if (const auto id = ring_.incomingAccountUserId.value())
    if (SipAccountLane* lane = sip_.laneForUserId(*id)) return lane;
  return sip_.uiCallLane();
}

// The secondary INVITE is returned even if it has ended, so liveness is left to the caller.
LaneCallPtr IncomingLegs::inviteLeg(qint64 accountUserId) const {
  SipAccountLane* lane = sip_.laneForUserId(accountUserId);
  return lane && lane->legs().secondaryInviteCall() ? lane->legs().secondaryInviteCall() : sip_.activeCall();
}

bool IncomingLegs::waitingOnEstablishedCall() const {
  return ring_.hasIncomingCall.value() && sip_.callState.value().status == CallStatus::Established;
}

// The live active call wins, then the lane's live secondary INVITE, then its shown call. Only that
// last case changes the focus, because the leg found there was not the active one. Null means
// there is nothing to answer yet.
LaneCallPtr IncomingLegs::resolveToAnswer() {
  const LaneCallPtr active = sip_.activeCall();
  if (active && !active->isEnded()) return active;
  SipAccountLane* lane = this->lane();
  if (lane && lane->legs().secondaryInviteCall() && !lane->legs().secondaryInviteCall()->isEnded()) return lane->legs().secondaryInviteCall();
  if (lane) {
    const LaneCallPtr current = currentLeg(*lane);
    if (current && !current->isEnded()) {
      sip_.focusCallSession(*lane);
      return current;
    }
  }
  return nullptr;
}

bool IncomingLegs::sipSessionLive() const {
  const std::optional<qint64> account = ring_.incomingAccountUserId.value();
  // Unlike lane(), this does not fall back to the shown call's lane, so without a known account
  // only the two checks before the null test can succeed.
  SipAccountLane* lane = account ? sip_.laneForUserId(*account) : nullptr;
  const SipAccountLane* ui = sip_.uiCallLane();
  if (ui && isLiveLeg(ui->legs().secondaryInviteCall())) return true;
  // An active call alone proves nothing about a ring, hence the second condition.
  if (isLiveLeg(sip_.activeCall()) && ring_.hasIncomingCall.value()) return true;
  if (!lane) return false;
  return isLiveLeg(currentLeg(*lane)) || isLiveLeg(lane->legs().secondaryInviteCall());
}

bool IncomingLegs::sipCallReady() const { return ring_.hasIncomingCall.value() && sipSessionLive(); }

std::optional<CallStatus> IncomingLegs::legStatus(const LaneCallPtr& call) const {
  if (!isLiveLeg(call)) return std::nullopt;
  // The secondary INVITE is compared first because the lane's own state may describe its other
  // call: with one call established and one waiting, the waiting leg must still report Ringing.
  for (SipAccountLane* lane : sip_.lanes()) {
    // A waiting INVITE rings until it is declined, given up or promoted.
    if (lane->legs().secondaryInviteCall() == call) return CallStatus::Ringing;
    if (lane->legs().currentCall() == call || lane->legs().activeCallOverride() == call) {
      const AppCallState& state = lane->callState().value();
      // A leg whose lane state is not incoming gives none, the same as an ended or unknown leg.
      if (!state.isIncoming()) return std::nullopt;
      return state.status;
    }
  }
  return std::nullopt;
}

QString IncomingLegs::waitingSipCallId() const {
  SipAccountLane* lane = this->lane();
  const LaneCallPtr waiting = lane && lane->legs().secondaryInviteCall() ? lane->legs().secondaryInviteCall() : nullptr;
  return waiting ? waiting->id() : QString();
}

}  // namespace tolvane

#pragma once

// Which SIP leg of the lanes is the ringing call: the one an answer or a decline reaches, whether its INVITE is
// here yet, and how far it got. It only reads the lanes, except that answering a lane's call focuses that lane.

#include "services/sip/app_call_state.h"
#include "services/sip/lane_call.h"

#include <QString>

#include <optional>

namespace tolvane {

class IncomingCallRecord;
class SipAccountLane;
class SipService;

class IncomingLegs {
 public:
  IncomingLegs(SipService& sip, const IncomingCallRecord& ring) : sip_(sip), ring_(ring) {}

  // The receiving account's lane, else the lane the call screen shows.
  SipAccountLane* lane() const;
  // The INVITE that rings on the account: its waiting second call, else the shown call.
  LaneCallPtr inviteLeg(qint64 accountUserId) const;
  // A second call rings while the first is established: it cannot be answered until that one ends.
  bool waitingOnEstablishedCall() const;
  // The leg an answer takes; none while the ring is known only from its announcement.
  LaneCallPtr resolveToAnswer();
  // The ringing call has a live SIP leg on some lane.
  bool sipSessionLive() const;
  bool sipCallReady() const;
  // The state of an incoming leg that has not ended; none for an outgoing or unknown leg.
  std::optional<CallStatus> legStatus(const LaneCallPtr& call) const;
  // The SIP call id of the call that waits during an established one; empty when none.
  QString waitingSipCallId() const;

 private:
  SipService& sip_;
  const IncomingCallRecord& ring_;
};

// A leg that is there and has not ended.
bool isLiveLeg(const LaneCallPtr& call);
// The lane's call as the lane shows it: its override, else its current call.
LaneCallPtr currentLeg(const SipAccountLane& lane);
// Ends the leg unless it already ended; a failure is logged, never thrown (the call manager's).
void terminateLaneCall(const LaneCallPtr& call, std::optional<int> statusCode);

}  // namespace tolvane

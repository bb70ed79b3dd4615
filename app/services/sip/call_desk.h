#pragma once

// What the transfers and conferences ask of the call manager that composes them: a leg's INVITE and the resume
// of a held leg (the outgoing calls' and the in-call controls'), the call timer and the ring's end. The
// manager fills it once; every member is required.

#include "models/did_model.h"
#include "services/sip/app_call_state.h"
#include "services/sip/lane_call.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tolvane {

class SipService;

class CallDesk {
 public:
  virtual ~CallDesk() = default;
  // The INVITE of a dialled call, for a consultation, an added party or the host's room leg; a failure of the
  // SIP layer escapes as an exception.
  virtual QCoro::Task<CallResult> inviteLeg(QString number, std::optional<DidModel> line, QString failureText) = 0;
  // Resumes a held leg, retrying while another offer is under way: true once the far end took it.
  virtual QCoro::Task<bool> resumeHeld(LaneCallPtr call) = 0;
  // The shown call counts its duration from now.
  virtual void startCallTimer() = 0;
  virtual void refreshCallRecords() = 0;
  // A second leg took over from a ring: the ringtone stops and the incoming-call state goes.
  virtual void endRinging() = 0;
  virtual void cancelIncomingNotification() = 0;
};

// The shown call's lane is reconnecting: call actions wait for it.
bool callLaneReconnecting(const SipService& sip);
// The refusal of a call action while the lane reconnects.
CallResult blockedWhileReconnecting(const char* name);

}  // namespace tolvane

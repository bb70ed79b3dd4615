#pragma once

// The in-call controls of the shown call (the host's room leg while a conference stands): hold and resume,
// mute, DTMF. Hold and resume show their new state only once the far end took the re-INVITE; a change that
// cannot be sent or is refused leaves the shown state as the session has it and fails with the reason.

#include "services/sip/app_call_state.h"
#include "services/sip/lane_call.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace tolvane {

class CallBook;
class SipService;

class InCallControls : public QObject {
 public:
  InCallControls(SipService& sip, const CallBook& book) : sip_(sip), book_(book) {}

  QCoro::Task<CallResult> toggleHold();
  QCoro::Task<> toggleMute();
  void sendDtmf(const QString& tone);
  // Resumes a held leg, retrying while another offer is under way: true once the far end took it.
  QCoro::Task<bool> resumeHeld(LaneCallPtr call);

 private:
  LaneCallPtr resolveInCallMediaLeg() const;

  SipService& sip_;
  const CallBook& book_;
};

}  // namespace tolvane

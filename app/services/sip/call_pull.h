#pragma once

// Takes over a call of another device of the active account (one of its lane's pullable calls): the call
// shows the pulled call's label while the INVITE with "Replaces" goes out, and a pull that cannot start says
// why. The call's outcome comes as the lane's events.

#include "services/sip/app_call_state.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace tolvane {

class IncomingCallHost;
class SipService;

class CallPull {
 public:
  CallPull(SipService& sip, IncomingCallHost& host) : sip_(sip), host_(host) {}

  // Success means the INVITE went out.
  QCoro::Task<CallResult> pull(QString callId);

 private:
  SipService& sip_;
  IncomingCallHost& host_;
};

}  // namespace tolvane

#pragma once

// The user's answer to the ringing call: answer (queued while the ring waits for its INVITE), decline with
// 603 (the waiting call only while a call is established; the consultation leg only during a transfer), and
// the watchdog that repeats an answer that never connects and then gives it up.

#include "core/clock.h"
#include "services/sip/app_call_state.h"
#include "services/sip/incoming_call_host.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace tolvane {

class RingDismissal;
class SipService;

class IncomingCallAnswerer : public QObject {
 public:
  IncomingCallAnswerer(SipService& sip, IncomingSide parts, RingDismissal& dismissal)
      : sip_(sip), parts_(parts), dismissal_(dismissal) {}

  // A waiting second call cannot be answered while the first is established.
  QCoro::Task<CallResult> answer();
  QCoro::Task<CallResult> reject();
  QCoro::Task<CallResult> rejectWaiting();

  // An answer or a decline was chosen for the ringing call (the ringtone stays off).
  bool decisionMade() const { return decisionMade_; }
  void forgetDecision() { decisionMade_ = false; }
  void cancelWatchdog();
  // The call ended right after the user's decline: the shown state goes straight to idle, once.
  bool takeEndAfterReject() { return std::exchange(endAfterUserReject_, false); }

 private:
  QCoro::Task<CallResult> rejectSecondaryInvite();
  // Ends the consultation leg (or a call ringing meanwhile) of a transfer in progress; the held call stays.
  CallResult rejectDuringTransfer();
  void armWatchdog();
  void onAnswerTimedOut();
  void endAfterRejectForAWhile();

  SipService& sip_;
  IncomingSide parts_;
  RingDismissal& dismissal_;
  ClockTimer watchdog_;
  bool answerRetried_ = false;
  bool endAfterUserReject_ = false;
  bool decisionMade_ = false;
};

}  // namespace tolvane

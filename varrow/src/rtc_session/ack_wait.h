#pragma once

// The wait for the ACK to a 2xx this end sent for an INVITE (the first answer or a re-INVITE's): the 2xx is
// sent again at 0.5 s, doubling up to 4 s, until the ACK arrives; without one for 32 s the call ends with a
// BYE. The ACK confirms the call, and carries our offer's answer when the INVITE came without SDP.

#include "varrow/core/clock.h"
#include "varrow/core/enums.h"
#include "varrow/dialog/dialog.h"
#include "varrow/event_manager/error_cause.h"
#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <string>

namespace varrow {

class IncomingRequest;
class OutgoingRequest;
class RTCSession;
class SessionDescriptions;

class AckWait {
 public:
  static constexpr qint64 kWaitMs = 32000;
  static constexpr qint64 kFirstResendMs = 500;
  static constexpr qint64 kLastResendMs = 4000;

  // What the wait needs of its session (the late answer's coroutine holds it while it runs, the timers hold it
  // weakly).
  class Host : public virtual SessionPartHost {
   public:
    virtual void setSessionState(RtcSessionState state) = 0;
    virtual bool sessionClosed() const = 0;
    virtual std::string contactLine() const = 0;
    virtual bool lateSdp() const = 0;
    virtual bool hasDialog() const = 0;
    // A terminate already waits for this ACK to send its BYE.
    virtual bool byeWaitsForAck() const = 0;
    virtual std::shared_ptr<OutgoingRequest> sendInDialog(SipMethod method, DialogRequestOptions options) = 0;
    virtual void endSession(TerminateOptions options) = 0;
    // The end is reported now.
    virtual void endNow(Originator originator, const ErrorCause& cause) = 0;
    // The call is confirmed (reported once, however many ACKs come).
    virtual void confirmCall() = 0;
    // Media our answer to a re-INVITE declined is offered again, once the ACK came.
    virtual void reofferDeclinedMedia() = 0;
    virtual SessionDescriptions& descriptions() = 0;
    virtual void emitLogged(const EventType& event, const QString& name) = 0;
    virtual void emitEvent(const EventType& event) = 0;

   protected:
    ~Host() = default;
  };

  explicit AckWait(Host& host) : _host(host) {}
  ~AckWait();
  AckWait(const AckWait&) = delete;
  AckWait& operator=(const AckWait&) = delete;

  // The 2xx to `invite` carrying `sdp` was sent.
  void start(const std::shared_ptr<IncomingRequest>& invite, const std::string& sdp);
  void receiveAck(const std::shared_ptr<IncomingRequest>& ack);
  void stop();

 private:
  void _armResend(qint64 delayMs, std::shared_ptr<IncomingRequest> invite, std::string sdp);
  void _onTimeout();
  QCoro::Task<void> _applyLateAnswer(std::shared_ptr<IncomingRequest> ack);

  Host& _host;
  TimerId _ackTimer = 0;
  TimerId _resendTimer = 0;
};

}  // namespace varrow

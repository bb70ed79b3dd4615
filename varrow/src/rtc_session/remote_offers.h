#pragma once

// Offers the far end sends inside one call (re-INVITE and UPDATE). Each request is answered exactly once:
// by its processing, or by a watchdog after three seconds. An offer is applied once this end's own pending
// offer is rolled back; an offer identical to the last one gets the last answer without touching the media.
// Hold is read from the audio sections; video asked for by the far end never starts this end's camera.

#include "varrow/core/clock.h"
#include "varrow/core/enums.h"
#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"
#include "varrow/utils/sip_method.h"

#include "platform/rtc/rtc_types.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace varrow {

class AckWait;
class CallHold;
class ConnectedLineIdentity;
class IncomingRequest;
class RTCSession;
class SessionDescriptions;
class SessionTimer;

class RemoteOffers {
 public:
  // A received re-INVITE or UPDATE still unanswered after this long gets 500.
  static constexpr qint64 kAnswerWatchdogMs = 3000;

  // What the far end's offers need of their session (held while a request is processed; the watchdog and the
  // request's accept and reject hold it weakly).
  class Host : public virtual SessionPartHost {
   public:
    virtual bool sessionTerminated() const = 0;
    virtual bool sessionClosed() const = 0;
    virtual void emitEvent(const EventType& event) = 0;
    virtual std::string contactLine() const = 0;
    // The session's other parts that an offer touches.
    virtual SessionDescriptions& descriptions() = 0;
    virtual SessionTimer& sessionTimer() = 0;
    virtual CallHold& callHold() = 0;
    virtual ConnectedLineIdentity& connectedLine() = 0;
    virtual std::optional<QVariantMap> offerConstraints() const = 0;
    virtual std::optional<QVariantMap> answerConstraints() const = 0;
    virtual bool sendsLocalVideo() const = 0;
    // The current INVITE came without an offer: our 2xx carries it and the ACK the answer.
    virtual bool lateSdp() const = 0;
    virtual void setLateSdp(bool late) = 0;
    // Our 2xx to a re-INVITE is repeated until its ACK, as the first answer's is.
    virtual AckWait& ackWait() = 0;

   protected:
    ~Host() = default;
  };

  explicit RemoteOffers(Host& host) : _host(host) {}

  QCoro::Task<void> receiveReinvite(std::shared_ptr<IncomingRequest> request);
  QCoro::Task<void> receiveUpdate(std::shared_ptr<IncomingRequest> request);
  // Whether our last 2xx to a re-INVITE declined media the far end added (asked once, at its ACK): this end
  // then offers it itself on a new transport.
  bool takeDeclinedMedia() { return std::exchange(_declinedMedia, false); }

 private:
  // One received re-INVITE or UPDATE: answered exactly once, by its processing or by the watchdog.
  struct Answer {
    std::shared_ptr<IncomingRequest> request;
    SipMethod method = SipMethod::INVITE;
    bool answered = false;
    TimerId watchdog = 0;
    std::optional<std::string> answerSdp;
  };
  std::shared_ptr<Answer> _start(const std::shared_ptr<IncomingRequest>& request, SipMethod method);
  // The one final answer to the request (a 2xx repeated until its ACK for a re-INVITE).
  void _reply(const std::shared_ptr<Answer>& answer, int code, std::optional<std::string> sdp = std::nullopt);
  QCoro::Task<tolvane::rtc::SessionDescription> _processSdpOffer(std::shared_ptr<IncomingRequest> request);
  static int _failureCode(const std::exception& error);

  Host& _host;
  bool _declinedMedia = false;
};

}  // namespace varrow

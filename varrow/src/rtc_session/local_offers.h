#pragma once

// New offers from this end inside an established call: the re-INVITE and UPDATE senders with their success
// steps, and `renegotiate` with its named outcome callbacks. When the caller's constraints ask for video the
// session does not offer yet, the camera is captured and its tracks added before the re-INVITE leaves (the
// video upgrade).

#include "varrow/core/enums.h"
#include "varrow/dialog/dialog.h"
#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"

#include "platform/rtc/media_stream.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varrow {

class CallHold;
class IncomingResponse;
class OutgoingRequest;
class RTCSession;
class SessionDescriptions;
class SessionTimer;

class LocalOffers {
 public:
  // The outcome of a renegotiation: the 2xx whose answer was applied, or the failing final response (null
  // when there was none: lost, unusable answer, no offer).
  using ResponseCallback = std::function<void(const std::shared_ptr<IncomingResponse>&)>;

  // What this end's offers need of their session (held while an offer is made and by the request's handlers;
  // the outcome handlers hold it weakly).
  class Host : public virtual SessionPartHost {
   public:
    virtual bool sessionClosed() const = 0;
    // A dialog that still takes our requests: not terminated, and no BYE either way.
    virtual bool dialogUsable() const = 0;
    virtual bool readyForOffer() const = 0;
    virtual std::string contactLine() const = 0;
    virtual std::optional<QVariantMap> offerConstraints() const = 0;
    virtual SessionDescriptions& descriptions() = 0;
    virtual SessionTimer& sessionTimer() = 0;
    virtual CallHold& callHold() = 0;
    virtual std::shared_ptr<OutgoingRequest> sendInDialog(SipMethod method, DialogRequestOptions options) = 0;
    // The session's loss rules; `outcome` hears a loss that kept the call.
    virtual void requestLost(RequestLoss loss, std::shared_ptr<EventManager> outcome) = 0;
    virtual void endSession(TerminateOptions options) = 0;
    virtual void applyMediaStatus() = 0;
    // Adds the camera's tracks of a video upgrade to the connection and the local stream.
    virtual bool addCameraTracks(const tolvane::rtc::StreamPtr& stream) = 0;
    virtual void emitEvent(const EventType& event) = 0;

   protected:
    ~Host() = default;
  };

  explicit LocalOffers(Host& host) : _host(host) {}

  QCoro::Task<void> sendReinvite(ReinviteOptions options);
  QCoro::Task<void> sendUpdate(ReinviteOptions options);
  // The session's `renegotiate`.
  bool renegotiate(RenegotiateOptions options, ResponseCallback done, ResponseCallback onFailed);
  // Offers on a new transport the media our answer to a re-INVITE declined.
  void reofferOnNewTransport();

 private:
  QCoro::Task<void> _send(SipMethod method, ReinviteOptions options, bool withOffer);
  QCoro::Task<void> _succeeded(SipMethod method, bool withOffer, std::shared_ptr<IncomingResponse> response,
                               std::shared_ptr<bool> succeeded, std::shared_ptr<EventManager> outcome);
  QCoro::Task<void> _sendVideoUpgrade(RenegotiateOptions options, QString sdpSemantics, bool reportDialogError);

  Host& _host;
};

}  // namespace varrow

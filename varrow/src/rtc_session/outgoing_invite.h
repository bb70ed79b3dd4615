#pragma once

// The calling side of one session: `connect`, the initial INVITE with its offer, and every answer to it.
// Provisional answers make early dialogs and may carry early media; the 2xx of the dialog confirms the call,
// a 2xx of another branch is acknowledged and ended on its own, a 2xx that cannot be used (no SDP, an answer
// the connection refuses) is acknowledged and ended with a BYE, and a 3xx-6xx fails the call. A cancel asked
// for before the first 1xx is sent by that 1xx.
//
// Answers are taken one at a time: each may wait on the peer connection, and a 2xx must not overtake the
// early answer that is still being applied.

#include "varrow/core/enums.h"
#include "varrow/dialog/dialog.h"
#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"

#include "platform/rtc/deferred.h"
#include "platform/rtc/media_stream.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvane::rtc {
class PeerConnection;
}

namespace varrow {

class IncomingMessage;
class IncomingRequest;
class IncomingResponse;
class OutgoingRequest;
class RequestSender;
class RTCSession;
class SessionDescriptions;
class SessionEnding;
class SessionMedia;
class SessionTimer;
class UA;
class URI;

class OutgoingInvite {
 public:
  using InitCallback = std::function<void(RTCSession&)>;

  // What the INVITE needs of its session (held by the INVITE's handlers until its transaction ends, and by
  // every step while it runs).
  class Host : public virtual SessionPartHost {
   public:
    virtual void setSessionState(RtcSessionState state) = 0;
    virtual bool sessionClosed() const = 0;
    virtual UA& userAgent() const = 0;
    // The session's record takes the call: the event handlers, constraints and data of `options`, our tag and
    // Contact, and of `invite` the Call-ID and both parties; the direction is outgoing.
    virtual void recordCall(const std::shared_ptr<OutgoingRequest>& invite, const std::string& fromTag,
                            const std::string& contact, const SessionOptions& options) = 0;
    // The call's peer connection and local media.
    virtual SessionMedia& media() = 0;
    // The session enters the agent's table and is announced.
    virtual void announce(Originator originator, const std::shared_ptr<IncomingRequest>& request) = 0;
    // What the dialogs of the INVITE's answers belong to.
    virtual DialogOwner& dialogOwner() = 0;
    virtual tolvane::rtc::PeerConnection* peerConnection() const = 0;
    virtual std::optional<QVariantMap> offerConstraints() const = 0;
    virtual SessionDescriptions& descriptions() = 0;
    virtual SessionTimer& sessionTimer() = 0;
    virtual const SessionEnding& sessionEnding() const = 0;
    virtual std::shared_ptr<Dialog> currentDialog() const = 0;
    // An early dialog of `message` (kept once per remote tag), or the confirmed one; false when it could not
    // be made, and the session has failed.
    virtual bool createDialog(const std::shared_ptr<IncomingMessage>& message, DialogType type, bool early) = 0;
    virtual void dialogEnded(const std::shared_ptr<Dialog>& dialog) = 0;
    virtual std::shared_ptr<OutgoingRequest> sendInDialog(SipMethod method, DialogRequestOptions options) = 0;
    virtual void requestLost(RequestLoss loss, std::shared_ptr<EventManager> outcome) = 0;
    // The session's reports of its progress.
    virtual void emitConnecting() = 0;
    virtual void emitProgress(Originator originator, const std::shared_ptr<IncomingResponse>& response,
                              std::optional<int> statusCode) = 0;
    virtual void emitAccepted(const std::shared_ptr<IncomingResponse>& response) = 0;
    virtual void confirmCall() = 0;
    virtual void failWithResponse(Originator originator, const std::shared_ptr<IncomingResponse>& response,
                                  std::optional<int> statusCode, const QString& cause,
                                  const std::optional<QString>& reasonPhrase) = 0;
    virtual void emitLogged(const EventType& event, const QString& name) = 0;
    virtual void emitEvent(const EventType& event) = 0;

   protected:
    ~Host() = default;
  };

  explicit OutgoingInvite(Host& host) : _host(host) {}
  OutgoingInvite(const OutgoingInvite&) = delete;
  OutgoingInvite& operator=(const OutgoingInvite&) = delete;

  // The session's `connect`: the checks throw at once, before the session is announced; the rest runs in
  // the task, which completes once the INVITE went out or the call failed before that.
  QCoro::Task<void> connect(const std::string& target, SessionOptions options, InitCallback initCallback);

  // The INVITE as sent last (the re-sent copy after a challenge), or null before `connect`.
  const std::shared_ptr<OutgoingRequest>& request() const { return _request; }

 private:
  // Builds the INVITE (another From, anonymous, the session timer); throws TypeError for a from_uri that does
  // not parse.
  void _build(std::shared_ptr<URI> target, const SessionOptions& options, const std::string& fromTag,
              const std::string& contact);
  QCoro::Task<void> _offerAndSend(QVariantMap pcConfig, QVariantMap mediaConstraints,
                                  tolvane::rtc::StreamPtr mediaStream, std::shared_ptr<RequestSender> sender);
  QCoro::Task<void> _receiveResponse(std::shared_ptr<IncomingResponse> response);
  QCoro::Task<void> _receive2xx(std::shared_ptr<IncomingResponse> response);
  void _answerForkedSuccess(const std::shared_ptr<IncomingResponse>& response);
  // Acknowledges a 2xx this end does not keep and ends its dialog with a BYE (carrying `statusCode` as the
  // Reason when given).
  void _acceptAndTerminate(const std::shared_ptr<IncomingResponse>& response, std::optional<int> statusCode = {},
                           std::optional<std::string> reasonPhrase = {});

  Host& _host;
  std::shared_ptr<OutgoingRequest> _request;
  std::shared_ptr<tolvane::rtc::Deferred<bool>> _lastResponseDone;
};

}  // namespace varrow

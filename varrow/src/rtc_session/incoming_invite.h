#pragma once

// The called side of a session: an initial INVITE taken over (415 for a body that is not SDP, the early
// dialog, the announcement, 180) with its no-answer and Expires timers, and the answer: the local media, the
// far end's offer, our answer (or our offer, for an INVITE without SDP) in the 2xx. The wait for the ACK is
// a part of its own.

#include "varrow/core/clock.h"
#include "varrow/core/enums.h"
#include "varrow/dialog/dialog.h"
#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"

#include "platform/rtc/media_stream.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varrow {

struct EventType;
class AckWait;
class IncomingMessage;
class IncomingRequest;
class IncomingResponse;
class RTCSession;
class SessionDescriptions;
class SessionMedia;
class SessionTimer;
class UA;

class IncomingInvite {
 public:
  using InitCallback = std::function<void(RTCSession&)>;

  // What the called side needs of its session (held by the answer while it runs; the timers and the 2xx's
  // handlers hold it weakly).
  class Host : public virtual SessionPartHost {
   public:
    // The session's record takes the INVITE's call: its tags and id, the request, our Contact, the
    // direction and both parties.
    virtual void recordInvite(const std::shared_ptr<IncomingRequest>& request) = 0;
    // The constraints and data that `answer` was given.
    virtual void takeAnswerOptions(const SessionOptions& options) = 0;
    virtual void setSessionState(RtcSessionState state) = 0;
    virtual std::optional<Direction> sessionDirection() const = 0;
    virtual bool sessionClosed() const = 0;
    virtual std::shared_ptr<IncomingRequest> incomingInvite() const = 0;
    virtual std::string contactLine() const = 0;
    virtual UA& userAgent() const = 0;
    // An early dialog (or the confirmed one) for `message`; false when it could not be made, the session has
    // then failed.
    virtual bool createDialog(const std::shared_ptr<IncomingMessage>& message, DialogType type, bool early) = 0;
    // The session enters the agent's table and is announced.
    virtual void announce(const std::shared_ptr<IncomingRequest>& request) = 0;
    virtual bool lateSdp() const = 0;
    virtual void setLateSdp(bool late) = 0;
    virtual std::optional<QVariantMap> offerConstraints() const = 0;
    virtual std::optional<QVariantMap> answerConstraints() const = 0;
    // The call's peer connection and local media.
    virtual SessionMedia& media() = 0;
    virtual SessionDescriptions& descriptions() = 0;
    virtual SessionTimer& sessionTimer() = 0;
    virtual AckWait& ackWait() = 0;
    virtual void fail(Originator originator, const std::shared_ptr<IncomingRequest>& request,
                      std::optional<int> statusCode, const QString& cause,
                      const std::optional<QString>& reasonPhrase) = 0;
    virtual void emitProgress(Originator originator, const std::shared_ptr<IncomingResponse>& response,
                              std::optional<int> statusCode) = 0;
    virtual void emitConnecting() = 0;
    virtual void emitAccepted(const std::shared_ptr<IncomingResponse>& response) = 0;
    virtual void emitLogged(const EventType& event, const QString& name) = 0;
    virtual void emitEvent(const EventType& event) = 0;

   protected:
    ~Host() = default;
  };

  explicit IncomingInvite(Host& host) : _host(host) {}
  ~IncomingInvite();
  IncomingInvite(const IncomingInvite&) = delete;
  IncomingInvite& operator=(const IncomingInvite&) = delete;

  // The session's `init_incoming`.
  void take(const std::shared_ptr<IncomingRequest>& request, InitCallback initCallback);
  // The session's `answer`: the checks throw at once, the rest runs in the task.
  QCoro::Task<void> answer(SessionOptions options);
  // The session closed: neither timer fires any more.
  void stop();

 private:
  QCoro::Task<void> _answer(SessionOptions options);
  void _onNoAnswer();
  void _onExpired();

  Host& _host;
  TimerId _noAnswerTimer = 0;
  TimerId _expiresTimer = 0;
};

}  // namespace varrow

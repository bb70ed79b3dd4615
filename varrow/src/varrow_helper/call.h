#pragma once

// What crosses to the telephony engine: the `Call` wrapper of a session, the state notices and the listener
// interface the engine implements.

#include "varrow/event_manager/error_cause.h"
#include "varrow/rtc_session/rtc_session.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace varrow {

class IncomingRequest;
class Message;

enum class CallStateEnum {
  NONE,
  STREAM,
  UNMUTED,
  MUTED,
  CONNECTING,
  PROGRESS,
  FAILED,
  ENDED,
  ACCEPTED,
  CONFIRMED,
  REFER,
  HOLD,
  UNHOLD,
  CALL_INITIATION,
};
enum class RegistrationStateEnum { NONE, REGISTRATION_FAILED, REGISTERED, UNREGISTERED };
enum class TransportStateEnum { CONNECTING = 1, CONNECTED, DISCONNECTED };
QString toString(CallStateEnum state);
QString toString(RegistrationStateEnum state);
QString toString(TransportStateEnum state);

struct CallState {
  CallStateEnum state = CallStateEnum::NONE;
  std::shared_ptr<IncomingRequest> request;  // ENDED: the BYE that ended it
  std::optional<ErrorCause> cause;           // PROGRESS, FAILED, ENDED
  std::optional<Originator> originator;      // PROGRESS, FAILED, ENDED, HOLD, STREAM
  tolvane::rtc::StreamPtr stream;            // STREAM
};

struct RegistrationState {
  RegistrationStateEnum state = RegistrationStateEnum::NONE;
  std::optional<ErrorCause> cause;
};

struct TransportState {
  TransportStateEnum state = TransportStateEnum::DISCONNECTED;
};

// A re-INVITE offer (flags and the accept callback), or, with all three empty, a connected-line change.
struct ReInvite {
  std::optional<bool> hasVideo;
  std::optional<bool> hasAudio;
  std::function<QCoro::Task<bool>(const QVariantMap&)> callback;
};

struct Notify {
  std::shared_ptr<IncomingRequest> request;
};

struct SIPMessageRequest {
  std::shared_ptr<IncomingRequest> request;
  std::shared_ptr<Message> message;
};

class Call {
 public:
  Call(std::string id, std::shared_ptr<RTCSession> session)
      : _id(std::move(id)), _session(std::move(session)) {}

  const std::string& id() const { return _id; }
  const std::shared_ptr<RTCSession>& session() const { return _session; }
  CallStateEnum state() const { return _state; }
  void setState(CallStateEnum state) { _state = state; }

  // Throws what `RTCSession::answer` throws at once; the answer itself runs on.
  void answer(SessionOptions options = {}) { _session->answer(std::move(options)); }
  void hold() { _session->hold(); }
  void unhold() { _session->unhold(); }
  // The microphone only; video, when a call has any, has its own switch.
  void mute() { _session->mute(true, false); }
  void unmute() { _session->unmute(true, false); }
  void sendDTMF(const std::string& tones) { _session->sendDTMF(tones); }
  bool renegotiate(RenegotiateOptions options, RTCSession::ResponseCallback done = {},
                   RTCSession::ResponseCallback onFailed = {}) {
    return _session->renegotiate(std::move(options), std::move(done), std::move(onFailed));
  }
  // The user part of the identity's URI, or the empty text.
  std::string remote_identity() const;
  std::string local_identity() const;
  std::string remote_display_name() const;
  tolvane::rtc::PeerConnection* peerConnection() const { return _session->connection(); }

 private:
  std::string _id;
  std::shared_ptr<RTCSession> _session;
  CallStateEnum _state = CallStateEnum::CALL_INITIATION;
};

// Implemented by the telephony engine; called synchronously, in the order the listeners were added.
class VarrowHelperListener {
 public:
  virtual ~VarrowHelperListener() = default;
  virtual void callStateChanged(Call& call, const CallState& state) = 0;
  virtual void transportStateChanged(const TransportState& state) = 0;
  virtual void registrationStateChanged(const RegistrationState& state) = 0;
  virtual void onNewMessage(const SIPMessageRequest& message) = 0;
  virtual void onNewNotify(const Notify& notify) = 0;
  virtual void onNewReinvite(const ReInvite& reinvite) = 0;
};

}  // namespace varrow

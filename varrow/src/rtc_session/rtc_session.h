#pragma once

// One call: an INVITE dialog usage with its WebRTC peer connection. The session is a chain of awaits (capture,
// offer, gathering, answer) on the stack's one event loop; every step re-reads the state after it resumes,
// because a cancel, a BYE or a timer may have run meanwhile.
//
// Its concerns are parts of their own (see this folder's README): each owns its state and reaches the session
// through a Host interface of its own, which the session implements privately.

#include "varrow/core/clock.h"
#include "varrow/core/enums.h"
#include "varrow/dialog/dialog.h"
#include "varrow/event_manager/event_manager.h"
#include "varrow/rtc_session/ack_wait.h"
#include "varrow/rtc_session/call_hold.h"
#include "varrow/rtc_session/call_mute.h"
#include "varrow/rtc_session/call_transfer.h"
#include "varrow/rtc_session/connected_line_identity.h"
#include "varrow/rtc_session/dtmf_relay.h"
#include "varrow/rtc_session/ice_watch.h"
#include "varrow/rtc_session/incoming_invite.h"
#include "varrow/rtc_session/local_offers.h"
#include "varrow/rtc_session/outgoing_invite.h"
#include "varrow/rtc_session/remote_offers.h"
#include "varrow/rtc_session/session_descriptions.h"
#include "varrow/rtc_session/session_dialogs.h"
#include "varrow/rtc_session/session_ending.h"
#include "varrow/rtc_session/session_media.h"
#include "varrow/rtc_session/session_requests.h"
#include "varrow/rtc_session/session_timer.h"
#include "varrow/rtc_session/session_types.h"
#include "varrow/uri/name_addr_header.h"

#include "platform/rtc/media_stream.h"
#include "platform/rtc/peer_connection.h"
#include "platform/rtc/rtc_types.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QVariantMap>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varrow {

class UA;
class IncomingMessage;
class IncomingRequest;
class IncomingResponse;
class OutgoingRequest;

class ReferSubscriber;

class RTCSession final : public EventManager,
                         public DialogOwner,
                         public std::enable_shared_from_this<RTCSession>,
                         private SessionTimer::Host,
                         private DtmfRelay::Host,
                         private ConnectedLineIdentity::Host,
                         private CallTransfer::Host,
                         private CallHold::Host,
                         private SessionDescriptions::Host,
                         private RemoteOffers::Host,
                         private LocalOffers::Host,
                         private IceWatch::Host,
                         private CallMute::Host,
                         private SessionEnding::Host,
                         private AckWait::Host,
                         private OutgoingInvite::Host,
                         private IncomingInvite::Host,
                         private SessionRequests::Host,
                         private SessionMedia::Host,
                         private SessionDialogs::Host {
 public:
  using InitCallback = std::function<void(RTCSession&)>;

  static constexpr std::int64_t kDefaultSessionTimersExpires = SessionTimer::kDefaultExpires;
  static constexpr qint64 kCandidateWaitMs = SessionDescriptions::kCandidateWaitMs;
  static constexpr qint64 kIceDisconnectWaitMs = IceWatch::kDisconnectWaitMs;
  // How often an ICE restart that waits for another offer to settle looks again.
  static constexpr qint64 kIceRestartRetryMs = IceWatch::kRestartRetryMs;
  static constexpr qint64 kAckWaitMs = AckWait::kWaitMs;
  static constexpr qint64 kFirst2xxResendMs = AckWait::kFirstResendMs;
  static constexpr qint64 kLast2xxResendMs = AckWait::kLastResendMs;
  // A received re-INVITE or UPDATE still unanswered after this long gets 500.
  static constexpr qint64 kInDialogAnswerWatchdogMs = RemoteOffers::kAnswerWatchdogMs;
  // How long a received offer waits for this end's own pending offer to settle.
  static constexpr qint64 kStableWaitMs = SessionDescriptions::kStableWaitMs;
  static constexpr qint64 kStablePollMs = SessionDescriptions::kStablePollMs;

  explicit RTCSession(UA& ua);
  ~RTCSession() override;
  RTCSession(const RTCSession&) = delete;
  RTCSession& operator=(const RTCSession&) = delete;

  // Places the call. The checks run at once and throw: InvalidStateError unless the state is `none`,
  // TypeError for a target that is no SIP address; the session is announced before this returns. The task
  // completes once the INVITE is handed to its sender (or the call failed before that).
  QCoro::Task<void> connect(const std::string& target, SessionOptions options = {}, InitCallback initCallback = {}) {
    return _outgoing.connect(target, std::move(options), std::move(initCallback));
  }
  // Takes an initial INVITE over: 415 for a body that is not SDP, else the early dialog, the timers, the
  // announcement and 180.
  void init_incoming(const std::shared_ptr<IncomingRequest>& request, InitCallback initCallback = {}) {
    _incoming.take(request, std::move(initCallback));
  }
  // Answers a ringing incoming call. Throws NotSupportedError for an outgoing session and InvalidStateError
  // unless it rings, at once; later failures are reported as events.
  QCoro::Task<void> answer(SessionOptions options = {}) { return _incoming.answer(std::move(options)); }
  // Cancels, rejects or ends the call by its state. Throws at once on a terminated session and for a status
  // code the branch does not take.
  void terminate(TerminateOptions options = {}) { _ending.terminate(options); }

  // The outcome of a hold, unhold or renegotiation: the 2xx whose answer was applied, or the failing final
  // response (null when there was none: lost, unusable answer, no offer).
  using ResponseCallback = LocalOffers::ResponseCallback;
  using HoldCallback = std::function<void(bool succeeded)>;

  // Put the call on hold or take it off: true when the re-INVITE was started, false when nothing was done
  // (wrong state, already so, another offer in progress). `done` hears whether the far end took it; a
  // failure keeps the call.
  bool hold(HoldCallback done = {}) { return _hold.change(true, std::move(done)); }
  bool unhold(HoldCallback done = {}) { return _hold.change(false, std::move(done)); }
  // A new offer on demand; true when a request was started. Without `onFailed` a failure (other than a lost
  // request) ends the call. `onFailed` also hears a 408 or 481 (the dialog is gone); the session then ends
  // with "Dialog Error" unless `onFailed` ended it already.
  bool renegotiate(RenegotiateOptions options = {}, ResponseCallback done = {}, ResponseCallback onFailed = {}) {
    return _offers.renegotiate(std::move(options), std::move(done), std::move(onFailed));
  }
  // The failure of an in-dialog request that got no answer at all; the call was kept.
  static bool isRequestLost(const EventCallFailed& event) { return isRequestLostFailure(event); }
  // The failure of an offer that the far end answered with a 2xx whose answer could not be used: the 2xx was
  // acknowledged, so the far end applied the offer.
  static bool isAnswerUnusable(const EventCallFailed& event) { return isAnswerUnusableFailure(event); }

  // Queues the tones ("0-9", "A-D" in any case, "R", "#", "*"; "," pauses 2 s) as one INFO each, one after
  // the other across calls. Throws InvalidStateError outside an answered call and TypeError for other
  // characters, before anything is queued. Returns the options in effect (limits applied).
  DtmfOptions sendDTMF(const std::string& tones, DtmfOptions options = {}) {
    return _dtmf.send(tones, std::move(options));
  }
  // Asks the far end to call `target` (blind transfer, or attended with `replaces`). Null when the call is
  // not answered; throws TypeError for a target that is no SIP address.
  std::shared_ptr<ReferSubscriber> refer(const std::string& target, ReferOptions options = {}) {
    return _transfer.refer(target, std::move(options));
  }

  void mute(bool audio = true, bool video = true) { _mute.mute(audio, video); }
  void unmute(bool audio = true, bool video = true) { _mute.unmute(audio, video); }
  MuteState isMuted() const { return _mute.state(); }
  HoldState isOnHold() const { return _hold.state(); }

  // An in-dialog request through the confirmed dialog; throws InvalidStateError without one.
  std::shared_ptr<OutgoingRequest> sendRequest(SipMethod method, DialogRequestOptions options = {}) {
    return _dialogs.sendRequest(method, std::move(options));
  }

  // DialogOwner: every request the dialog or the UA routes here goes to the current request handler.
  UA& ownerUa() override { return _ua; }
  void receiveRequest(const std::shared_ptr<IncomingRequest>& request) override { _requests.receive(request); }

  UA& ua() const { return _ua; }
  // The agent is going away: the session closes now, while the agent still exists, so that work still
  // queued for it (the close after a BYE) finds it closed and never reaches back into the agent.
  void detachFromUa();
  const std::string& id() const { return _id; }
  RtcSessionState state() const { return _state; }
  std::optional<Direction> direction() const { return _direction; }
  const std::shared_ptr<NameAddrHeader>& local_identity() const { return _localIdentity; }
  const std::shared_ptr<NameAddrHeader>& remote_identity() const { return _identity.remote(); }
  // The outgoing INVITE (the re-sent copy after a challenge), or null for an incoming session.
  const std::shared_ptr<OutgoingRequest>& outgoingRequest() const { return _outgoing.request(); }
  // The received INVITE of an incoming session, or null.
  const std::shared_ptr<IncomingRequest>& incomingRequest() const { return _incomingRequest; }
  const std::string& contact() const { return _contact; }
  const std::string& from_tag() const { return _fromTag; }
  const std::string& to_tag() const { return _toTag; }
  const std::shared_ptr<Dialog>& dialog() const { return _dialogs.confirmed(); }
  // In-dialog requests may still go out: answered, and no BYE sent or taken.
  bool dialogOpenForRequests() const { return requestsOpen(); }
  int earlyDialogs() const { return _dialogs.earlyCount(); }
  tolvane::rtc::PeerConnection* connection() const { return _media.connection(); }
  const tolvane::rtc::StreamPtr& localMediaStream() const { return _media.localStream(); }
  const std::optional<QVariantMap>& rtcOfferConstraints() const { return _rtcOfferConstraints; }
  const QVariantMap& data() const { return _data; }
  std::int64_t sessionTimersExpires() const { return _sessionTimer.requestedExpires(); }
  // The session-timer interval in force (seconds) and whether this end refreshes; 0 before negotiation.
  std::int64_t negotiatedExpires() const { return _sessionTimer.negotiatedExpires(); }
  bool isSessionRefresher() const { return _sessionTimer.isRefresher(); }
  bool isReadyToReOffer() const;

  // What hears the connection's ICE state changes. By default the session's own reaction: a failure ends
  // the call, a long disconnection restarts ICE. A handler that takes the slot (the engine's media
  // recovery) decides itself which states still reach the one it replaced.
  using IceStateHandler = IceWatch::StateHandler;
  IceStateHandler iceStateHandler() { return _ice.handler(); }
  void setIceStateHandler(IceStateHandler handler) { _ice.setHandler(std::move(handler)); }

 private:
  // --- the record's dialogs and the reports of its progress (rtc_session.cpp)
  bool createDialog(const std::shared_ptr<IncomingMessage>& message, DialogType type, bool early) override;
  void announce(Originator originator, const std::shared_ptr<IncomingRequest>& request) override;
  void emitConnecting() override;
  void emitProgress(Originator originator, const std::shared_ptr<IncomingResponse>& response,
                    std::optional<int> statusCode) override;
  void emitAccepted(const std::shared_ptr<IncomingResponse>& response) override;
  void confirmCall() override;
  void emitLogged(const EventType& event, const QString& name) override;

  // --- media: the media part's
  SessionMedia& media() override { return _media; }
  void iceStateChanged(tolvane::rtc::IceConnectionState state) override { _ice.deliver(state); }

  // --- readiness for a new offer (rtc_session_offer_state.cpp): an offer of this session or of the far end
  // is still being made or answered; it will settle.
  bool offerInProgress() const override;

  // --- lost requests: the ending part's
  void onRequestTimeout() { _ending.requestLost(RequestLoss::timeout, nullptr); }
  void onTransportError() { _ending.requestLost(RequestLoss::transport, nullptr); }

  // --- in-dialog requests may still go out: established, and no BYE either way; and the close that releases
  // everything (rtc_session_end.cpp)
  bool requestsOpen() const override;
  void closeSession() override;

  // --- what the parts reach of the session (rtc_session_parts.cpp); first what every part reaches
  std::shared_ptr<RTCSession> session() override;
  std::weak_ptr<RTCSession> weakSession() override;
  RtcSessionState sessionState() const override;
  bool sessionTerminated() const override;
  bool transportConnected() const override;
  void sendRefresh(SipMethod method) override;
  void endSession(TerminateOptions options) override;
  std::shared_ptr<OutgoingRequest> sendInDialog(SipMethod method, DialogRequestOptions options) override;
  void requestLost(RequestLoss loss, std::shared_ptr<EventManager> outcome) override;
  void emitEvent(const EventType& event) override;
  bool hasDialog() const override;
  UA& userAgent() const override;
  bool readyForOffer() const override;
  void reinvite(ReinviteOptions options) override;
  QCoro::Task<void> rollbackLocalOffer() override;
  void applyMediaStatus() override;
  tolvane::rtc::PeerConnection* peerConnection() const override;
  bool sessionClosed() const override;
  std::string contactLine() const override;
  SessionDescriptions& descriptions() override;
  SessionTimer& sessionTimer() override;
  CallHold& callHold() override;
  ConnectedLineIdentity& connectedLine() override;
  std::optional<QVariantMap> offerConstraints() const override;
  std::optional<QVariantMap> answerConstraints() const override;
  bool sendsLocalVideo() const override;
  bool lateSdp() const override;
  void setLateSdp(bool late) override;
  bool dialogUsable() const override;
  bool addCameraTracks(const tolvane::rtc::StreamPtr& stream) override;
  bool hasConnection() const override;
  QVariantMap markIceRestart() override;
  tolvane::rtc::StreamPtr localStream() const override;
  bool localHold() const override;
  bool held() const override;
  void setSessionState(RtcSessionState state) override;
  std::optional<Direction> sessionDirection() const override;
  std::shared_ptr<OutgoingRequest> outgoingInvite() const override;
  std::shared_ptr<IncomingRequest> incomingInvite() const override;
  std::shared_ptr<Dialog> currentDialog() const override;
  void dialogEnded(const std::shared_ptr<Dialog>& dialog) override;
  void routeRequests(std::function<void(const std::shared_ptr<IncomingRequest>&)> handler) override;
  SessionEnding& ending() override;
  AckWait& ackWait() override;
  RemoteOffers& remoteOffers() override;
  DtmfRelay& dtmfRelay() override;
  CallTransfer& callTransfer() override;
  EventManager& sessionEvents() override;
  void fail(Originator originator, const std::shared_ptr<IncomingRequest>& request, std::optional<int> statusCode,
            const QString& cause, const std::optional<QString>& reasonPhrase) override;
  bool byeWaitsForAck() const override;
  void endNow(Originator originator, const ErrorCause& cause) override;
  void reofferDeclinedMedia() override;
  void recordCall(const std::shared_ptr<OutgoingRequest>& invite, const std::string& fromTag,
                  const std::string& contact, const SessionOptions& options) override;
  void recordInvite(const std::shared_ptr<IncomingRequest>& request) override;
  void takeAnswerOptions(const SessionOptions& options) override;
  void announce(const std::shared_ptr<IncomingRequest>& request) override;
  DialogOwner& dialogOwner() override;
  const SessionEnding& sessionEnding() const override;
  void failWithResponse(Originator originator, const std::shared_ptr<IncomingResponse>& response,
                        std::optional<int> statusCode, const QString& cause,
                        const std::optional<QString>& reasonPhrase) override;

  // An event of the session's call-event family, carrying the session.
  template <class E>
  E _callEvent() {
    E event;
    event.session = shared_from_this();
    return event;
  }

  UA& _ua;
  std::string _id;
  RtcSessionState _state = RtcSessionState::none;
  std::optional<Direction> _direction;
  std::shared_ptr<NameAddrHeader> _localIdentity;
  std::shared_ptr<IncomingRequest> _incomingRequest;
  std::string _contact;
  std::string _fromTag;
  std::string _toTag;
  std::optional<QVariantMap> _rtcOfferConstraints;
  std::optional<QVariantMap> _rtcAnswerConstraints;
  bool _confirmedSeen = false;
  bool _lateSdp = false;
  QVariantMap _data;
  bool _closed = false;

  // The parts, each with its state of its own; they reach the session through their Host.
  SessionMedia _media{*this};
  SessionDialogs _dialogs{*this};
  ConnectedLineIdentity _identity{*this};
  SessionDescriptions _descriptions{*this};
  RemoteOffers _remoteOffers{*this};
  LocalOffers _offers{*this};
  IceWatch _ice{*this};
  CallMute _mute{*this};
  CallHold _hold{*this};
  SessionTimer _sessionTimer;
  DtmfRelay _dtmf{*this};
  CallTransfer _transfer{*this};
  SessionEnding _ending{*this};
  AckWait _ackWait{*this};
  OutgoingInvite _outgoing{*this};
  IncomingInvite _incoming{*this};
  SessionRequests _requests{*this};
};

}  // namespace varrow

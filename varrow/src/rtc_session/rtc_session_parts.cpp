// What the session's parts reach of it: each part names its needs in a Host interface of its own, and the
// session answers them here from its state.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/message/outgoing_request.h"
#include "varrow/message/incoming_message.h"
#include "varrow/ua/ua.h"

namespace varrow {

// Answers the session's parts from one place: most methods hand a question or command to the part
// that owns the matter, such as dialogs, offers, media, hold or ending, and the rest read or write
// the session's own fields. Parts thus reach each other through the session. The call's identity
// is filled in by one of two routes, one for an outgoing call and one for an incoming one, and
// later requests rely on the contact, tags and constraints stored there.
std::shared_ptr<RTCSession> RTCSession::session() { return shared_from_this(); }

std::weak_ptr<RTCSession> RTCSession::weakSession() { return weak_from_this(); }

RtcSessionState RTCSession::sessionState() const { return _state; }

bool RTCSession::sessionTerminated() const { return _state == RtcSessionState::terminated; }

bool RTCSession::transportConnected() const { return _ua.isConnected(); }

// Any method other than UPDATE goes out as a re-INVITE. Both are sent with default options, so no
// outcome handlers are passed along.
void RTCSession::sendRefresh(SipMethod method) {
  if (method == SipMethod::UPDATE)
    _offers.sendUpdate({});
  else
    _offers.sendReinvite({});
}

void RTCSession::endSession(TerminateOptions options) { terminate(std::move(options)); }

std::shared_ptr<OutgoingRequest> RTCSession::sendInDialog(SipMethod method, DialogRequestOptions options) {
  return _dialogs.sendRequest(method, std::move(options));
}

void RTCSession::requestLost(RequestLoss loss, std::shared_ptr<EventManager> outcome) {
  _ending.requestLost(loss, outcome);
}

void RTCSession::emitEvent(const EventType& event) { emit(event); }

// Asks for a confirmed dialog; an early one does not count here.
bool RTCSession::hasDialog() const { return _dialogs.confirmed() != nullptr; }

UA& RTCSession::userAgent() const { return _ua; }

bool RTCSession::readyForOffer() const { return isReadyToReOffer(); }

void RTCSession::reinvite(ReinviteOptions options) { _offers.sendReinvite(std::move(options)); }

void RTCSession::applyMediaStatus() { _mute.applyMediaStatus(); }

QCoro::Task<void> RTCSession::rollbackLocalOffer() { return _descriptions.rollbackLocalOffer(); }

tolvane::rtc::PeerConnection* RTCSession::peerConnection() const { return _media.connection(); }

bool RTCSession::sessionClosed() const { return _closed; }

std::string RTCSession::contactLine() const { return _contact; }

SessionDescriptions& RTCSession::descriptions() { return _descriptions; }

SessionTimer& RTCSession::sessionTimer() { return _sessionTimer; }

CallHold& RTCSession::callHold() { return _hold; }

ConnectedLineIdentity& RTCSession::connectedLine() { return _identity; }

std::optional<QVariantMap> RTCSession::offerConstraints() const { return _rtcOfferConstraints; }

std::optional<QVariantMap> RTCSession::answerConstraints() const { return _rtcAnswerConstraints; }

bool RTCSession::sendsLocalVideo() const { return _media.sendsVideo(); }

bool RTCSession::lateSdp() const { return _lateSdp; }

void RTCSession::setLateSdp(bool late) { _lateSdp = late; }

// Needs all three: a session not terminated, a confirmed dialog, and no BYE exchanged. The BYE
// test matters because a dialog can still be on record after a BYE has passed.
bool RTCSession::dialogUsable() const {
  return _state != RtcSessionState::terminated && _dialogs.confirmed() && !_ending.byeExchanged();
}

bool RTCSession::addCameraTracks(const tolvane::rtc::StreamPtr& stream) { return _media.addCameraTracks(stream); }

bool RTCSession::hasConnection() const { return _media.connection() != nullptr; }

// Returns the constraints for an offer that restarts ICE, keeping whatever other constraints were
// stored.
QVariantMap RTCSession::markIceRestart() {
  // The stored offer constraints keep the flag, so every later offer of this session asks for new ICE
  // credentials too.
  QVariantMap local{{QStringLiteral("mandatory"), QVariantMap{}}, {QStringLiteral("optional"), QVariantList{}}};
  // A reference, so the inserts below change the stored map when there is one. Otherwise they
  // change `local`, and the flag lives in the returned map alone.
  QVariantMap& constraints = _rtcOfferConstraints ? *_rtcOfferConstraints : local;
  // `toMap` gives a copy, so the changed map has to be inserted back. Stored constraints of {}
  // become {mandatory: {IceRestart: true}}, and other mandatory entries survive.
  QVariantMap mandatory = constraints.value(QStringLiteral("mandatory")).toMap();
  mandatory.insert(QStringLiteral("IceRestart"), true);
  constraints.insert(QStringLiteral("mandatory"), mandatory);
  return constraints;
}

tolvane::rtc::StreamPtr RTCSession::localStream() const { return _media.localStream(); }

bool RTCSession::localHold() const { return _hold.localHold(); }

bool RTCSession::held() const { return _hold.held(); }

// A bare assignment: it checks no transition and emits no event, so the caller answers for both.
void RTCSession::setSessionState(RtcSessionState state) { _state = state; }

std::optional<Direction> RTCSession::sessionDirection() const { return _direction; }

std::shared_ptr<OutgoingRequest> RTCSession::outgoingInvite() const { return _outgoing.request(); }

std::shared_ptr<IncomingRequest> RTCSession::incomingInvite() const { return _incomingRequest; }

std::shared_ptr<Dialog> RTCSession::currentDialog() const { return _dialogs.confirmed(); }

void RTCSession::dialogEnded(const std::shared_ptr<Dialog>& dialog) { _dialogs.ended(dialog); }

void RTCSession::routeRequests(std::function<void(const std::shared_ptr<IncomingRequest>&)> handler) {
  _requests.route(std::move(handler));
}

SessionEnding& RTCSession::ending() { return _ending; }

AckWait& RTCSession::ackWait() { return _ackWait; }

RemoteOffers& RTCSession::remoteOffers() { return _remoteOffers; }

DtmfRelay& RTCSession::dtmfRelay() { return _dtmf; }

CallTransfer& RTCSession::callTransfer() { return _transfer; }

// The session is itself the event manager, so handlers added through this reference hear the
// session's own events.
EventManager& RTCSession::sessionEvents() { return *this; }

// For failures tied to a request or to no message at all; the response slot stays null.
// `failWithResponse` is the counterpart that fills the response and leaves the request null.
void RTCSession::fail(Originator originator, const std::shared_ptr<IncomingRequest>& request,
                      std::optional<int> statusCode, const QString& cause,
                      const std::optional<QString>& reasonPhrase) {
  _ending.fail(originator, request, nullptr, statusCode, cause, reasonPhrase);
}

bool RTCSession::byeWaitsForAck() const { return static_cast<bool>(_ending.dialogKeptForAck()); }

void RTCSession::endNow(Originator originator, const ErrorCause& cause) { _ending.end(originator, nullptr, cause); }

// A new offer goes out only when the remote-offer part reports declined media; otherwise the call
// has no further effect.
void RTCSession::reofferDeclinedMedia() {
  if (_remoteOffers.takeDeclinedMedia()) _offers.reofferOnNewTransport();
}

// Stores what an outgoing call is known by. It reads the call id and the From and To headers off
// the INVITE, so that request must already be built.
void RTCSession::recordCall(const std::shared_ptr<OutgoingRequest>& invite, const std::string& fromTag,
                            const std::string& contact, const SessionOptions& options) {
  if (options.eventHandlers) addAllEventHandlers(*options.eventHandlers);
  // Defaulting to an empty map means an outgoing call has stored offer constraints from here on,
  // which `markIceRestart` then edits in place.
  _rtcOfferConstraints = options.rtcOfferConstraints.value_or(QVariantMap{});
  _rtcAnswerConstraints = options.rtcAnswerConstraints.value_or(QVariantMap{});
  if (options.data) _data = *options.data;
  // Inserted after the caller's data is copied, since the copy replaces the whole map. A "video"
  // entry supplied by the caller is therefore overwritten.
  _data.insert(QStringLiteral("video"),
               !isFalseConstraint(options.mediaConstraints.value_or(QVariantMap{}).value(QStringLiteral("video"))));
  _fromTag = fromTag;
  _contact = contact;
  // Call id followed by From tag: "abc" and "xyz" give "abcxyz". The tag must be stored first.
  _id = invite->call_id + _fromTag;
  _direction = Direction::outgoing;
  _localIdentity = invite->from;
  _identity.start(invite->to, invite->getHeader("P-Asserted-Identity"));
}

DialogOwner& RTCSession::dialogOwner() { return *this; }

const SessionEnding& RTCSession::sessionEnding() const { return _ending; }

void RTCSession::failWithResponse(Originator originator, const std::shared_ptr<IncomingResponse>& response,
                                  std::optional<int> statusCode, const QString& cause,
                                  const std::optional<QString>& reasonPhrase) {
  _ending.fail(originator, nullptr, response, statusCode, cause, reasonPhrase);
}

// The incoming counterpart of `recordCall`. The sides swap: the local identity is the To header
// and the remote one is From, and the contact comes from the user agent instead of the caller.
void RTCSession::recordInvite(const std::shared_ptr<IncomingRequest>& request) {
  // A request without a From tag gets an empty one, which leaves the session id equal to the call
  // id.
  _fromTag = request->from_tag.value_or("");
  _id = request->call_id + _fromTag;
  _incomingRequest = request;
  _contact = _ua.contact().toString();
  _direction = Direction::incoming;
  _localIdentity = request->to;
  _identity.start(request->from);
}

// Answer constraints default to an empty map, while offer constraints may stay unset. Code that
// reads the offer constraints must allow for that, as `markIceRestart` does.
void RTCSession::takeAnswerOptions(const SessionOptions& options) {
  _rtcAnswerConstraints = options.rtcAnswerConstraints.value_or(QVariantMap{});
  _rtcOfferConstraints = options.rtcOfferConstraints;
  if (options.data) _data = *options.data;
}

// Supplies the remote originator and calls the two-argument overload, so this is not recursion.
void RTCSession::announce(const std::shared_ptr<IncomingRequest>& request) { announce(Originator::remote, request); }

}  // namespace varrow

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/request_sender/request_sender.h"
#include "varrow/ua/ua.h"
#include "varrow/utils/sip_constants.h"
#include "varrow/utils/sip_utils.h"

#include <QCoreApplication>

#include <utility>

namespace varrow {

using tolvane::rtc::RtcError;
using tolvane::rtc::SdpType;
using tolvane::rtc::SignalingState;

namespace {

constexpr const char* kStateNames[] = {"none",          "inviteSent", "provisionalResponse", "inviteReceived",
                                       "waitingForAnswer", "answered",  "waitingForAck",       "canceled",
                                       "terminated",    "confirmed"};

// The RFC 3323 address of an anonymous caller.
constexpr const char* kAnonymousUri = "sip:anonymous@anonymous.invalid";

}  // namespace

QString stateName(RtcSessionState state) { return QLatin1String(kStateNames[static_cast<int>(state)]); }

QString toString(RtcSessionState state) { return QStringLiteral("RtcSessionState.") + stateName(state); }

RTCSession::RTCSession(UA& ua) : _ua(ua), _sessionTimer(*this, ua.configuration().session_timers_refresh_method) {
  logger().d(QStringLiteral("new"));
  _requestHandler = [this](const std::shared_ptr<IncomingRequest>& request) { _receiveRequest(request); };
}

RTCSession::~RTCSession() = default;

void RTCSession::ConnectionDeleter::operator()(tolvane::rtc::PeerConnection* connection) const {
  // Deleted from the event loop: the session may be closing inside one of the connection's own signals.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [connection] { delete connection; }, Qt::QueuedConnection);
}

void RTCSession::_emitLogged(const EventType& event, const QString& name) {
  logger().d(QStringLiteral("emit \"%1\"").arg(name));
  emit(event);
}

QCoro::Task<void> RTCSession::connect(const std::string& target, SessionOptions options, InitCallback initCallback) {
  logger().d(QStringLiteral("connect()"));
  const QVariantMap mediaConstraints =
      options.mediaConstraints.value_or(QVariantMap{{QStringLiteral("audio"), true}, {QStringLiteral("video"), true}});
  QVariantMap pcConfig = options.pcConfig;
  if (!pcConfig.contains(QStringLiteral("iceServers"))) pcConfig.insert(QStringLiteral("iceServers"), QVariantList{});
  std::vector<std::string> extraHeaders = options.extraHeaders;
  _rtcOfferConstraints = options.rtcOfferConstraints.value_or(QVariantMap{});
  _rtcAnswerConstraints = options.rtcAnswerConstraints.value_or(QVariantMap{});
  if (options.data) _data = *options.data;
  const QVariant video = mediaConstraints.value(QStringLiteral("video"));
  _data.insert(QStringLiteral("video"), !(video.typeId() == QMetaType::Bool && !video.toBool()));

  if (_state != RtcSessionState::none) throw InvalidStateError(QStringLiteral("Invalid status: ") + stateName(_state));
  std::shared_ptr<URI> targetUri = _ua.normalizeTarget(target);
  if (!targetUri) throw TypeError(QStringLiteral("Invalid target: ") + qText(target));

  _sessionTimer.setRequestedExpires(options.sessionTimersExpires);
  if (options.eventHandlers) addAllEventHandlers(*options.eventHandlers);

  _fromTag = newTag();
  OutgoingRequestParams params;
  params.from_tag = _fromTag;
  params.to_display_name = options.to_display_name.value_or("");
  params.call_id = options.call_id;

  _ua.setContactFlags(options.anonymous, true);
  _contact = _ua.contact().toString();

  const std::string configuredUri = _ua.configuration().uri ? _ua.configuration().uri->toString() : std::string();
  if (options.from_uri) {
    params.from_display_name = options.from_display_name.value_or("");
    params.from_uri = URI::parse(*options.from_uri);
    // Calling with the account's own identity instead would show the far end another number than chosen.
    if (!params.from_uri) throw TypeError(QStringLiteral("Invalid from_uri: ") + qText(*options.from_uri));
    extraHeaders.push_back("P-Preferred-Identity: " + configuredUri);
  }
  if (options.anonymous) {
    params.from_display_name = "Anonymous";
    params.from_uri = URI::parse(kAnonymousUri);
    extraHeaders.push_back("P-Preferred-Identity: " + configuredUri);
    extraHeaders.push_back("Privacy: id");
  }
  extraHeaders.push_back("Contact: " + _contact);
  extraHeaders.push_back("Content-Type: application/sdp");
  extraHeaders.push_back("Session-Expires: " + std::to_string(_sessionTimer.requestedExpires()));

  _outgoingRequest = std::make_shared<InitialOutgoingInviteRequest>(targetUri, &_ua, params, extraHeaders);
  _id = _outgoingRequest->call_id + _fromTag;

  _createRTCConnection(pcConfig, options.rtcConstraints);

  _direction = Direction::outgoing;
  _localIdentity = _outgoingRequest->from;
  _identity.start(_outgoingRequest->to, _outgoingRequest->getHeader("P-Asserted-Identity"));

  if (initCallback) initCallback(*this);
  _newRTCSession(Originator::local, nullptr);

  // The request's handlers hold the session: a CANCEL pending for the first 1xx, or a 2xx that comes after
  // the call was abandoned, must still be answered after the session has closed.
  auto self = shared_from_this();
  auto handlers = std::make_shared<EventManager>();
  handlers->on<EventOnRequestTimeout>([self](const EventOnRequestTimeout&) { self->onRequestTimeout(); });
  handlers->on<EventOnTransportError>([self](const EventOnTransportError&) { self->onTransportError(); });
  handlers->on<EventOnAuthenticated>([self](const EventOnAuthenticated& e) { self->_outgoingRequest = e.request; });
  handlers->on<EventOnReceiveResponse>(
      [self](const EventOnReceiveResponse& e) { self->_receiveInviteResponse(e.response); });
  auto sender = RequestSender::create(_ua, _outgoingRequest, handlers);
  return _sendInitialRequest(pcConfig, mediaConstraints, options.mediaStream, std::move(sender));
}

QCoro::Task<void> RTCSession::_sendInitialRequest(QVariantMap pcConfig, QVariantMap mediaConstraints,
                                                  tolvane::rtc::StreamPtr mediaStream,
                                                  std::shared_ptr<RequestSender> sender) {
  auto self = shared_from_this();
  const QString semantics = pcConfig.value(QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")).toString();
  try {
    co_await _setUpLocalMedia(semantics, mediaConstraints, mediaStream, [this](const QString&) {
      _failed(Originator::local, nullptr, nullptr, 500, QStringLiteral("User Denied Media Access"),
              QStringLiteral("User Denied Media Access"));
    });
  } catch (const std::exception& error) {
    logger().d(QStringLiteral("connect() | local media not set up: ") + QString::fromUtf8(error.what()));
    throw;
  }
  _connecting();

  try {
    const tolvane::rtc::SessionDescription offer = co_await _descriptions.createLocal(SdpType::Offer, _rtcOfferConstraints);
    if (_ending.cancelPending() || _state == RtcSessionState::terminated)
      throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
    _outgoingRequest->body = offer.sdp.toStdString();
    _state = RtcSessionState::inviteSent;
    EventSending sending;
    sending.request = _outgoingRequest;
    logger().d(QStringLiteral("emit \"sending\" [request]"));
    emit(sending);
    sender->send();
  } catch (const std::exception& error) {
    logger().e(QString::fromUtf8(error.what()));
    // A session that ended while its offer was made has reported its end already.
    if (_state == RtcSessionState::terminated) co_return;
    _failed(Originator::local, nullptr, nullptr, 500, QStringLiteral("WebRTC Error"),
            QStringLiteral("Can't create local SDP"));
  }
}

namespace {

// Marks a turn done when it goes out of scope, from the event loop (the next turn resumes there).
struct TurnDone {
  std::shared_ptr<tolvane::rtc::Deferred<bool>> done;
  ~TurnDone() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [d = done]() mutable { d->resolve(true); }, Qt::QueuedConnection);
  }
};

}  // namespace

QCoro::Task<void> RTCSession::_receiveInviteResponse(std::shared_ptr<IncomingResponse> response) {
  auto self = shared_from_this();
  auto previous = std::exchange(_lastResponseDone, std::make_shared<tolvane::rtc::Deferred<bool>>());
  const TurnDone turn{_lastResponseDone};
  if (previous) co_await *previous;
  logger().d(QStringLiteral("receiveInviteResponse()  current status: ") + toString(_state) + QStringLiteral(" "));
  if (!response) {
    logger().d(QStringLiteral("No response received"));
    co_return;
  }
  const int code = response->status_code.value_or(0);
  const bool success = code >= 200 && code <= 299;

  if (_dialog && success) {
    const DialogId& id = _dialog->id();
    if (response->call_id == id.call_id && response->from_tag.value_or("") == id.local_tag &&
        response->to_tag.value_or("") == id.remote_tag) {
      sendRequest(SipMethod::ACK);
    } else {
      _answerForkedSuccess(response);
    }
    co_return;
  }

  if (_ending.cancelPending()) {
    if (code >= 100 && code <= 199) {
      if (auto running = _outgoingRequest->transaction.lock()) running->cancel(_ending.cancelReason());
    } else if (success) {
      _acceptAndTerminate(response);
    }
    co_return;
  }

  if (_state != RtcSessionState::inviteSent && _state != RtcSessionState::provisionalResponse) co_return;

  if (code == 100) {
    _state = RtcSessionState::provisionalResponse;
  } else if (code >= 101 && code <= 199) {
    if (!response->to_tag) {
      logger().d(QStringLiteral("1xx response received without to tag"));
      co_return;
    }
    if (response->hasHeader("contact") && !_createDialog(response, DialogType::UAC, true)) co_return;
    _state = RtcSessionState::provisionalResponse;
    _progress(Originator::remote, response, code);
    if (response->body.empty()) co_return;
    _emitLogged(EventSdp{}, QStringLiteral("sdp"));
    try {
      co_await _descriptions.setRemote(SdpType::Answer, qText(response->body));
    } catch (const std::exception& error) {
      if (_closed) co_return;
      logger().e(QStringLiteral("emit \"peerconnection:setremotedescriptionfailed\" [error:%1]")
                     .arg(QString::fromUtf8(error.what())));
      emit(EventSetRemoteDescriptionFailed{});
    }
  } else if (success) {
    co_await _receive2xx(response);
  } else if (code >= 300 && code <= 699) {
    _failed(Originator::remote, nullptr, response, code, qText(std::string(sipErrorCause(code))),
            response->reason_phrase ? std::optional<QString>(qText(*response->reason_phrase)) : std::nullopt);
  }
}

QCoro::Task<void> RTCSession::_receive2xx(std::shared_ptr<IncomingResponse> response) {
  _state = RtcSessionState::confirmed;
  if (response->body.empty()) {
    _acceptAndTerminate(response, 400, "Missing SDP");
    _failed(Originator::remote, nullptr, response, 400, QStringLiteral("Bad Media Description"),
            QStringLiteral("Missing SDP"));
    co_return;
  }
  if (!_createDialog(response, DialogType::UAC)) co_return;
  // Kept here: when the call ends while the answer is applied, the 2xx is still acknowledged in it.
  const std::shared_ptr<Dialog> dialog = _dialog;
  _emitLogged(EventSdp{}, QStringLiteral("sdp"));

  // After early media the connection is stable and needs an offer of its own for this answer. While our
  // first offer still waits (no early media), that offer is the one answered: a fresh one would come with a
  // new transport and new ICE credentials, which the answer does not know.
  if (_connection && _connection->signalingState() == SignalingState::Stable) {
    try {
      const auto options = tolvane::rtc::offerOptionsFromConstraints(_rtcOfferConstraints.value_or(QVariantMap{}));
      const tolvane::rtc::SessionDescription offer = co_await _connection->createOffer(options);
      if (_closed) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
      co_await _connection->setLocalDescription(offer);
    } catch (const std::exception& error) {
      if (_closed) {
        dialog->sendRequest(SipMethod::ACK);
        co_return;
      }
      const std::string text = error.what();
      _acceptAndTerminate(response, 500, text);
      _failed(Originator::local, nullptr, response, 500, QStringLiteral("WebRTC Error"),
              QStringLiteral("Can't create offer ") + qText(text));
      co_return;
    }
  }

  try {
    co_await _descriptions.setRemote(SdpType::Answer, qText(response->body));
  } catch (const std::exception& error) {
    if (_closed) {
      dialog->sendRequest(SipMethod::ACK);
      co_return;
    }
    _acceptAndTerminate(response, 488, "Not Acceptable Here");
    _failed(Originator::remote, nullptr, response, 488, QStringLiteral("Bad Media Description"),
            QStringLiteral("Not Acceptable Here"));
    logger().e(QStringLiteral("emit \"peerconnection:setremotedescriptionfailed\" [error:%1]")
                   .arg(QString::fromUtf8(error.what())));
    emit(EventSetRemoteDescriptionFailed{});
    co_return;
  }
  if (_closed) {
    dialog->sendRequest(SipMethod::ACK);
    co_return;
  }
  _sessionTimer.negotiateFromResponse(*response);
  _accepted(response);
  sendRequest(SipMethod::ACK);
  _confirmed();
}

void RTCSession::_answerForkedSuccess(const std::shared_ptr<IncomingResponse>& response) {
  // A 2xx from another branch: acknowledged and ended in a dialog of its own; the call stays where it is.
  try {
    auto forked = Dialog::create(*this, response, DialogType::UAC);
    forked->sendRequest(SipMethod::ACK);
    forked->sendRequest(SipMethod::BYE);
    forked->terminate();
  } catch (const std::exception& error) {
    logger().e(QString::fromUtf8(error.what()));
  }
}

bool RTCSession::_createDialog(const std::shared_ptr<IncomingMessage>& message, DialogType type, bool early) {
  const std::string localTag = (type == DialogType::UAS ? message->to_tag : message->from_tag).value_or("");
  const std::string remoteTag = (type == DialogType::UAS ? message->from_tag : message->to_tag).value_or("");
  const std::string id = message->call_id + localTag + remoteTag;
  auto found = _earlyDialogs.find(id);

  if (early) {
    if (found != _earlyDialogs.end()) return true;
    try {
      _earlyDialogs[id] = Dialog::create(*this, message, type, Dialog::kEarly);
    } catch (const std::exception& error) {
      logger().d(QString::fromUtf8(error.what()));
      _failed(Originator::remote, nullptr, nullptr, 500, QStringLiteral("Internal Error"),
              QStringLiteral("Can't create Early Dialog"));
      return false;
    }
    return true;
  }

  _fromTag = message->from_tag.value_or("");
  _toTag = message->to_tag.value_or("");
  if (found != _earlyDialogs.end()) {
    found->second->update(*message, type);
    _dialog = found->second;
    _earlyDialogs.erase(found);
    return true;
  }
  try {
    _dialog = Dialog::create(*this, message, type, Dialog::kConfirmed);
  } catch (const std::exception& error) {
    logger().d(QString::fromUtf8(error.what()));
    _failed(Originator::remote, nullptr, nullptr, 500, QStringLiteral("Internal Error"),
            QStringLiteral("Can't create Confirmed Dialog"));
    return false;
  }
  return true;
}

void RTCSession::_acceptAndTerminate(const std::shared_ptr<IncomingResponse>& response,
                                     std::optional<int> statusCode, std::optional<std::string> reasonPhrase) {
  logger().d(QStringLiteral("acceptAndTerminate() status_code: %1 reason: %2")
                 .arg(statusCode ? QString::number(*statusCode) : QStringLiteral("null"),
                      reasonPhrase ? qText(*reasonPhrase) : QStringLiteral("null")));
  std::vector<std::string> extraHeaders;
  if (statusCode) {
    extraHeaders.push_back("Reason: SIP ;cause=" + std::to_string(*statusCode) + "; text=\"" +
                           reasonPhrase.value_or("") + "\"");
  }
  if (!_dialog && !_createDialog(response, DialogType::UAC)) {
    _state = RtcSessionState::terminated;
    return;
  }
  sendRequest(SipMethod::ACK);
  sendRequest(SipMethod::BYE, {.extraHeaders = extraHeaders});
  _state = RtcSessionState::terminated;
  // A session that closed before this 2xx keeps no dialog for it.
  if (_closed) {
    _dialog->terminate();
    _dialog.reset();
  }
}

std::shared_ptr<OutgoingRequest> RTCSession::sendRequest(SipMethod method, DialogRequestOptions options) {
  if (!_dialog) throw InvalidStateError(QStringLiteral("Invalid status: no confirmed dialog"));
  logger().d(QStringLiteral("sendRequest()"));
  return _dialog->sendRequest(method, std::move(options));
}

void RTCSession::receiveRequest(const std::shared_ptr<IncomingRequest>& request) {
  auto handler = _requestHandler;
  handler(request);
}

void RTCSession::_newRTCSession(Originator originator, const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("newRTCSession()"));
  _ua.newRTCSession(shared_from_this(), originator, request);
}

void RTCSession::_connecting() {
  logger().d(QStringLiteral("session connecting"));
  _emitLogged(_callEvent<EventCallConnecting>(), QStringLiteral("connecting"));
}

void RTCSession::_progress(Originator originator, const std::shared_ptr<IncomingResponse>& response,
                           std::optional<int> statusCode) {
  logger().d(QStringLiteral("session progress"));
  auto event = _callEvent<EventCallProgress>();
  event.originator = originator;
  event.response = response;
  event.cause = ErrorCause{statusCode, {}, {}};
  _emitLogged(event, QStringLiteral("progress"));
}

void RTCSession::_accepted(const std::shared_ptr<IncomingResponse>& response) {
  logger().d(QStringLiteral("session accepted"));
  auto event = _callEvent<EventCallAccepted>();
  event.response = response;
  _emitLogged(event, QStringLiteral("accepted"));
}

void RTCSession::_confirmed() {
  logger().d(QStringLiteral("session confirmed"));
  _confirmedSeen = true;
  _emitLogged(_callEvent<EventCallConfirmed>(), QStringLiteral("confirmed"));
}

}  // namespace varrow

/*
 * Drives an outbound call from its first checks to a confirmed or failed end. Control enters at
 * `connect`, which builds the request and its handlers; `_offerAndSend` then sets up the media,
 * writes the offer into the request body and sends it. From there the handlers feed each response
 * to `_receiveResponse`, which passes the 2xx that decides the call to `_receive2xx`. These steps
 * share the session state, reached through the host: it has to be `inviteSent` before the request
 * leaves, or its answers would be ignored. The call can end while a step is suspended, so the
 * state is read again after the waits.
 */
#include "varrow/rtc_session/outgoing_invite.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/event_manager/events.h"
#include "varrow/message/incoming_message.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/request_sender/request_sender.h"
#include "varrow/rtc_session/session_descriptions.h"
#include "varrow/rtc_session/session_media.h"
#include "varrow/rtc_session/session_ending.h"
#include "varrow/rtc_session/session_timer.h"
#include "varrow/ua/ua.h"
#include "varrow/utils/sip_constants.h"
#include "varrow/utils/sip_utils.h"

#include "platform/rtc/peer_connection.h"

#include <QCoreApplication>

#include <utility>

namespace varrow {

using tolvane::rtc::SdpType;
using tolvane::rtc::SignalingState;

namespace {

// The RFC 3323 address of an anonymous caller.
constexpr const char* kOutgoingInviteAnonymousUri = "sip:anonymous@anonymous.invalid";

// Marks an answer's turn done when it goes out of scope, from the event loop (the next turn resumes there).
struct OutgoingInviteTurnDone {
  std::shared_ptr<tolvane::rtc::Deferred<bool>> done;
  ~OutgoingInviteTurnDone() {
    // Queued rather than resolved here, so that the waiting answer does not resume inside the
    // destructor of the one that is just finishing. The lambda owns its own reference, as this
    // object is gone by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [d = done]() mutable { d->resolve(true); }, Qt::QueuedConnection);
  }
};

}  // namespace

// A plain function and not a coroutine: what it throws reaches the caller directly, and only
// errors from `_offerAndSend` travel through the returned task.
QCoro::Task<void> OutgoingInvite::connect(const std::string& target, SessionOptions options,
                                          InitCallback initCallback) {
  logger().d(QStringLiteral("connect()"));
  if (_host.sessionState() != RtcSessionState::none)
    throw InvalidStateError(QStringLiteral("Invalid status: ") + stateName(_host.sessionState()));
  UA& ua = _host.userAgent();
  std::shared_ptr<URI> targetUri = ua.normalizeTarget(target);
  if (!targetUri) throw TypeError(QStringLiteral("Invalid target: ") + qText(target));
  QVariantMap mediaConstraints =
      options.mediaConstraints.value_or(QVariantMap{{QStringLiteral("audio"), true}, {QStringLiteral("video"), true}});
  QVariantMap pcConfig = options.pcConfig;
  if (!pcConfig.contains(QStringLiteral("iceServers"))) pcConfig.insert(QStringLiteral("iceServers"), QVariantList{});

  // Has to come before `_build`, which reads the value back for the Session-Expires header.
  _host.sessionTimer().setRequestedExpires(options.sessionTimersExpires);
  const std::string fromTag = newTag();
  ua.setContactFlags(options.anonymous, true);
  const std::string contact = ua.contact().toString();
  _build(std::move(targetUri), options, fromTag, contact);
  // Needs the request that `_build` has just stored. The init callback further down therefore
  // finds a recorded call with its connection made, but nothing announced or sent yet.
  _host.recordCall(_request, fromTag, contact, options);
  _host.media().createConnection(pcConfig, options.rtcConstraints);
  if (initCallback) initCallback(*_host.session());
  _host.announce(Originator::local, nullptr);

  // The request's handlers hold the session: a CANCEL pending for the first 1xx, or a 2xx that comes after
  // the call was abandoned, must still be answered after the session has closed.
  auto self = _host.session();
  auto handlers = std::make_shared<EventManager>();
  handlers->on<EventOnRequestTimeout>(
      [this, self](const EventOnRequestTimeout&) { _host.requestLost(RequestLoss::timeout, nullptr); });
  handlers->on<EventOnTransportError>(
      [this, self](const EventOnTransportError&) { _host.requestLost(RequestLoss::transport, nullptr); });
  // After a challenge the copy sent again replaces the first request. A later CANCEL goes through
  // `_request->transaction`, so it must find the transaction that is running now.
  handlers->on<EventOnAuthenticated>([this, self](const EventOnAuthenticated& e) { _request = e.request; });
  handlers->on<EventOnReceiveResponse>([this, self](const EventOnReceiveResponse& e) { _receiveResponse(e.response); });
  auto sender = RequestSender::create(ua, _request, handlers);
  return _offerAndSend(std::move(pcConfig), std::move(mediaConstraints), options.mediaStream, std::move(sender));
}

void OutgoingInvite::_build(std::shared_ptr<URI> target, const SessionOptions& options, const std::string& fromTag,
                            const std::string& contact) {
  UA& ua = _host.userAgent();
  std::vector<std::string> extraHeaders = options.extraHeaders;
  OutgoingRequestParams params;
  params.from_tag = fromTag;
  params.to_display_name = options.to_display_name.value_or("");
  params.call_id = options.call_id;

  const std::string configuredUri = ua.configuration().uri ? ua.configuration().uri->toString() : std::string();
  // The chosen address goes into From, while the account's own URI still travels in
  // P-Preferred-Identity.
  if (options.from_uri) {
    params.from_display_name = options.from_display_name.value_or("");
    params.from_uri = URI::parse(*options.from_uri);
    // Calling with the account's own identity instead would show the far end another number than chosen.
    if (!params.from_uri) throw TypeError(QStringLiteral("Invalid from_uri: ") + qText(*options.from_uri));
    extraHeaders.push_back("P-Preferred-Identity: " + configuredUri);
  }
  // Runs after the `from_uri` block, so anonymity wins when both are set: display name and URI are
  // overwritten. An unparsable `from_uri` has thrown before this point all the same.
  if (options.anonymous) {
    params.from_display_name = "Anonymous";
    params.from_uri = URI::parse(kOutgoingInviteAnonymousUri);
    extraHeaders.push_back("P-Preferred-Identity: " + configuredUri);
    extraHeaders.push_back("Privacy: id");
  }
  extraHeaders.push_back("Contact: " + contact);
  extraHeaders.push_back("Content-Type: application/sdp");
  extraHeaders.push_back("Session-Expires: " + std::to_string(_host.sessionTimer().requestedExpires()));

  _request = std::make_shared<InitialOutgoingInviteRequest>(std::move(target), &ua, params, extraHeaders);
}

QCoro::Task<void> OutgoingInvite::_offerAndSend(QVariantMap pcConfig, QVariantMap mediaConstraints,
                                                tolvane::rtc::StreamPtr mediaStream,
                                                std::shared_ptr<RequestSender> sender) {
  // Keeps the session, and the host behind `_host`, alive across the suspensions below.
  auto self = _host.session();
  const QString semantics = pcConfig.value(QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")).toString();
  try {
    // The callback turns a refused device into a failed call with status 500. An exception is
    // logged and thrown on, so whoever awaits the `connect` task learns of it too.
    co_await _host.media().setUpLocalMedia(semantics, mediaConstraints, mediaStream, [this](const QString&) {
      _host.failWithResponse(Originator::local, nullptr, 500, QStringLiteral("User Denied Media Access"),
                             QStringLiteral("User Denied Media Access"));
    });
  } catch (const std::exception& error) {
    logger().d(QStringLiteral("connect() | local media not set up: ") + QString::fromUtf8(error.what()));
    throw;
  }
  _host.emitConnecting();

  try {
    const tolvane::rtc::SessionDescription offer =
        co_await _host.descriptions().createLocal(SdpType::Offer, _host.offerConstraints());
    // The call may have been cancelled or ended while the offer was being made. Throwing here
    // skips the send and leads to the catch below, which stays quiet for a terminated session and
    // otherwise fails the call.
    if (_host.sessionEnding().cancelPending() || _host.sessionState() == RtcSessionState::terminated)
      throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
    _request->body = offer.sdp.toStdString();
    // Set before `send`, because `_receiveResponse` drops answers in any state but `inviteSent`
    // and `provisionalResponse`. The "sending" event follows with the body already filled in, so
    // listeners see the complete request before it goes out.
    _host.setSessionState(RtcSessionState::inviteSent);
    EventSending sending;
    sending.request = _request;
    logger().d(QStringLiteral("emit \"sending\" [request]"));
    _host.emitEvent(sending);
    sender->send();
  } catch (const std::exception& error) {
    logger().e(QString::fromUtf8(error.what()));
    // A session that ended while its offer was made has reported its end already.
    if (_host.sessionState() == RtcSessionState::terminated) co_return;
    // Also reached when an event listener or `send` itself throws, not just when the offer fails.
    _host.failWithResponse(Originator::local, nullptr, 500, QStringLiteral("WebRTC Error"),
                           QStringLiteral("Can't create local SDP"));
  }
}

QCoro::Task<void> OutgoingInvite::_receiveResponse(std::shared_ptr<IncomingResponse> response) {
  auto self = _host.session();
  // Each answer swaps in its own marker before it first waits, so arrival order fixes the
  // processing order. Example: a 183 installs A and suspends on its SDP; a 200 then takes A as
  // `previous`, installs B and waits until the 183 has returned. The first answer finds null and
  // runs at once.
  auto previous = std::exchange(_lastResponseDone, std::make_shared<tolvane::rtc::Deferred<bool>>());
  const OutgoingInviteTurnDone turn{_lastResponseDone};
  if (previous) co_await *previous;
  logger().d(QStringLiteral("receiveInviteResponse()  current status: ") + toString(_host.sessionState()) +
             QStringLiteral(" "));
  if (!response) {
    logger().d(QStringLiteral("No response received"));
    co_return;
  }
  // A missing status code becomes 0, which matches none of the ranges below and so changes
  // nothing.
  const int code = response->status_code.value_or(0);
  const bool success = code >= 200 && code <= 299;

  // With a dialog in place, a further 2xx is either a repeat or another branch. The state check
  // below would drop it, yet the far end keeps repeating a 2xx until it is acknowledged.
  if (const std::shared_ptr<Dialog> dialog = _host.currentDialog(); dialog && success) {
    const DialogId& id = dialog->id();
    // We sent the INVITE, so our tag is in From and the remote one in To. With a dialog of local
    // tag `a1` and remote tag `b7`, a 2xx tagged `a1`/`b7` only gets its ACK again, while
    // `a1`/`c9` is a fork.
    if (response->call_id == id.call_id && response->from_tag.value_or("") == id.local_tag &&
        response->to_tag.value_or("") == id.remote_tag) {
      _host.sendInDialog(SipMethod::ACK, {});
    } else {
      _answerForkedSuccess(response);
    }
    co_return;
  }

  const SessionEnding& ending = _host.sessionEnding();
  // SIP allows a CANCEL only after a provisional response, hence the wait for a 1xx. A 2xx means
  // the far end has already accepted, so it takes an ACK and a BYE instead. A 3xx-6xx needs
  // nothing more here.
  if (ending.cancelPending()) {
    if (code >= 100 && code <= 199) {
      if (auto running = _request->transaction.lock()) running->cancel(ending.cancelReason());
    } else if (success) {
      _acceptAndTerminate(response);
    }
    co_return;
  }

  const RtcSessionState state = _host.sessionState();
  // Drops late answers, such as a 180 that gets its turn after the call was confirmed.
  if (state != RtcSessionState::inviteSent && state != RtcSessionState::provisionalResponse) co_return;

  if (code == 100) {
    _host.setSessionState(RtcSessionState::provisionalResponse);
  } else if (code >= 101 && code <= 199) {
    // The remote tag identifies an early dialog, so without it the response cannot be tied to one.
    if (!response->to_tag) {
      logger().d(QStringLiteral("1xx response received without to tag"));
      co_return;
    }
    // Without a Contact there is no remote target for a dialog, but progress is still reported. If
    // the dialog cannot be made the session has already failed, so nothing more is done.
    if (response->hasHeader("contact") && !_host.createDialog(response, DialogType::UAC, true)) co_return;
    _host.setSessionState(RtcSessionState::provisionalResponse);
    _host.emitProgress(Originator::remote, response, code);
    if (response->body.empty()) co_return;
    _host.emitLogged(EventSdp{}, QStringLiteral("sdp"));
    try {
      co_await _host.descriptions().setRemote(SdpType::Answer, qText(response->body));
    } catch (const std::exception& error) {
      if (_host.sessionClosed()) co_return;
      logger().e(QStringLiteral("emit \"peerconnection:setremotedescriptionfailed\" [error:%1]")
                     .arg(QString::fromUtf8(error.what())));
      // A refused early answer does not fail the call: the event is emitted and the final response
      // still decides.
      _host.emitEvent(EventSetRemoteDescriptionFailed{});
    }
  } else if (success) {
    // Awaited so that this answer's turn lasts until the 2xx is fully handled.
    co_await _receive2xx(response);
  } else if (code >= 300 && code <= 699) {
    _host.failWithResponse(
        Originator::remote, response, code, qText(std::string(sipErrorCause(code))),
        response->reason_phrase ? std::optional<QString>(qText(*response->reason_phrase)) : std::nullopt);
  }
}

QCoro::Task<void> OutgoingInvite::_receive2xx(std::shared_ptr<IncomingResponse> response) {
  _host.setSessionState(RtcSessionState::confirmed);
  if (response->body.empty()) {
    // The ACK and BYE go out before the failure is reported, since they are sent through the
    // session. No dialog exists yet on this path, so `_acceptAndTerminate` makes one.
    _acceptAndTerminate(response, 400, "Missing SDP");
    _host.failWithResponse(Originator::remote, response, 400, QStringLiteral("Bad Media Description"),
                           QStringLiteral("Missing SDP"));
    co_return;
  }
  if (!_host.createDialog(response, DialogType::UAC, false)) co_return;
  // Kept here: when the call ends while the answer is applied, the 2xx is still acknowledged in it.
  const std::shared_ptr<Dialog> dialog = _host.currentDialog();
  _host.emitLogged(EventSdp{}, QStringLiteral("sdp"));

  // After early media the connection is stable and needs an offer of its own for this answer. While our
  // first offer still waits (no early media), that offer is the one answered: a fresh one would come with a
  // new transport and new ICE credentials, which the answer does not know.
  tolvane::rtc::PeerConnection* connection = _host.peerConnection();
  if (connection && connection->signalingState() == SignalingState::Stable) {
    try {
      const auto options = tolvane::rtc::offerOptionsFromConstraints(_host.offerConstraints().value_or(QVariantMap{}));
      const tolvane::rtc::SessionDescription offer = co_await connection->createOffer(options);
      // A session that closed meanwhile has let its connection go.
      if (_host.sessionClosed()) throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
      // The connection is fetched again, as the pointer taken before the wait may no longer be
      // valid.
      co_await _host.peerConnection()->setLocalDescription(offer);
    } catch (const std::exception& error) {
      if (_host.sessionClosed()) {
        // Sent on the kept dialog directly, because the closed session is no longer relied on to
        // supply it.
        dialog->sendRequest(SipMethod::ACK);
        co_return;
      }
      const std::string text = error.what();
      _acceptAndTerminate(response, 500, text);
      _host.failWithResponse(Originator::local, response, 500, QStringLiteral("WebRTC Error"),
                             QStringLiteral("Can't create offer ") + qText(text));
      co_return;
    }
  }

  try {
    co_await _host.descriptions().setRemote(SdpType::Answer, qText(response->body));
  } catch (const std::exception& error) {
    if (_host.sessionClosed()) {
      dialog->sendRequest(SipMethod::ACK);
      co_return;
    }
    _acceptAndTerminate(response, 488, "Not Acceptable Here");
    _host.failWithResponse(Originator::remote, response, 488, QStringLiteral("Bad Media Description"),
                           QStringLiteral("Not Acceptable Here"));
    logger().e(QStringLiteral("emit \"peerconnection:setremotedescriptionfailed\" [error:%1]")
                   .arg(QString::fromUtf8(error.what())));
    _host.emitEvent(EventSetRemoteDescriptionFailed{});
    co_return;
  }
  // Applying the answer can succeed and the session still have closed during the wait; then the
  // 2xx is acknowledged but never reported as accepted.
  if (_host.sessionClosed()) {
    dialog->sendRequest(SipMethod::ACK);
    co_return;
  }
  // The order matters to listeners: the timer is settled from the 2xx first, "accepted" is
  // reported before the ACK leaves, and the call is confirmed after it.
  _host.sessionTimer().negotiateFromResponse(*response);
  _host.emitAccepted(response);
  _host.sendInDialog(SipMethod::ACK, {});
  _host.confirmCall();
}

void OutgoingInvite::_answerForkedSuccess(const std::shared_ptr<IncomingResponse>& response) {
  // A 2xx from another branch: acknowledged and ended in a dialog of its own; the call stays where it is.
  try {
    // This dialog is held only by the local variable and never becomes the session's. A failure to
    // make or use it is just logged, so the running call is not disturbed.
    auto forked = Dialog::create(_host.dialogOwner(), response, DialogType::UAC);
    forked->sendRequest(SipMethod::ACK);
    forked->sendRequest(SipMethod::BYE);
    forked->terminate();
  } catch (const std::exception& error) {
    logger().e(QString::fromUtf8(error.what()));
  }
}

void OutgoingInvite::_acceptAndTerminate(const std::shared_ptr<IncomingResponse>& response,
                                         std::optional<int> statusCode, std::optional<std::string> reasonPhrase) {
  logger().d(QStringLiteral("acceptAndTerminate() status_code: %1 reason: %2")
                 .arg(statusCode ? QString::number(*statusCode) : QStringLiteral("null"),
                      reasonPhrase ? qText(*reasonPhrase) : QStringLiteral("null")));
  std::vector<std::string> extraHeaders;
  if (statusCode) {
    // For 400 and "Missing SDP" this gives `Reason: SIP ;cause=400; text="Missing SDP"`. The
    // cancel path passes no code, and its BYE carries no Reason.
    extraHeaders.push_back("Reason: SIP ;cause=" + std::to_string(*statusCode) + "; text=\"" +
                           reasonPhrase.value_or("") + "\"");
  }
  // Reuses the dialog `_receive2xx` may have made already and creates one otherwise. If that fails
  // there is nothing to send an ACK or BYE in, so only the state is closed.
  if (!_host.currentDialog() && !_host.createDialog(response, DialogType::UAC, false)) {
    _host.setSessionState(RtcSessionState::terminated);
    return;
  }
  _host.sendInDialog(SipMethod::ACK, {});
  _host.sendInDialog(SipMethod::BYE, {.extraHeaders = extraHeaders});
  _host.setSessionState(RtcSessionState::terminated);
  // A session that closed before this 2xx keeps no dialog for it.
  if (_host.sessionClosed()) {
    const std::shared_ptr<Dialog> dialog = _host.currentDialog();
    dialog->terminate();
    _host.dialogEnded(dialog);
  }
}

}  // namespace varrow

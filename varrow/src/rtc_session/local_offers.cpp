/*
 * Sends this end's re-INVITEs and UPDATEs within a running call and reports how each one ended.
 * `renegotiate` checks the session and picks a plain re-INVITE, an UPDATE or a re-INVITE that
 * first adds the camera; all of them end up in `_send`, which makes the offer and sends the
 * request, and `_succeeded` takes the 2xx. Results travel through one shared event manager,
 * `outcome`: `EventSucceeded` or `EventCallFailed`, the latter with a cause where the kind of
 * failure matters. The coroutines hold the session strongly across their awaits, while the
 * handlers `renegotiate` puts on `outcome` hold it weakly.
 */
#include "varrow/rtc_session/local_offers.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/event_manager/events.h"
#include "varrow/message/incoming_message.h"
#include "varrow/rtc_session/call_hold.h"
#include "varrow/rtc_session/session_descriptions.h"
#include "varrow/rtc_session/session_sdp.h"
#include "varrow/rtc_session/session_timer.h"

#include "platform/rtc/media_devices.h"

namespace varrow {

using tolvane::rtc::SdpType;

namespace {

// Sets no cause, so both predicates below are false for this failure. `response` is null when no
// request went out.
void emitOfferFailed(const std::shared_ptr<EventManager>& outcome, const std::shared_ptr<RTCSession>& session,
                const std::shared_ptr<IncomingResponse>& response) {
  EventCallFailed event;
  event.session = session;
  event.response = response;
  outcome->emit(event);
}

// The far end's 2xx was acknowledged but its answer could not be applied.
void emitOfferUnusableAnswer(const std::shared_ptr<EventManager>& outcome, const std::shared_ptr<RTCSession>& session,
                        const std::shared_ptr<IncomingResponse>& response) {
  // Leaves `event.response` unset, although there was a response: its code and reason go into the
  // cause. A 200 with an empty body is thus a failure with cause code 200.
  EventCallFailed event;
  event.session = session;
  event.cause = ErrorCause{response->status_code, QLatin1String(kUnusableAnswerCause), QString::fromStdString(response->reason_phrase.value_or(std::string()))};
  outcome->emit(event);
}


const QString kMandatory = QStringLiteral("mandatory");
const QString kVideo = QStringLiteral("video");

// Video is asked for unless the media constraints say "video": false (with no mandatory video entry), and
// not already negotiated when the offer constraints name offerToReceiveVideo at their top level.
bool isVideoUpgrade(const std::optional<QVariantMap>& media, const std::optional<QVariantMap>& offer) {
  const bool videoAsked =
      !media || !isFalseConstraint(media->value(kVideo)) || media->value(kMandatory).toMap().contains(kVideo);
  // Only the key's presence counts: `offerToReceiveVideo` set to false also rules out the upgrade.
  const bool videoOffered = offer && offer->contains(QStringLiteral("offerToReceiveVideo"));
  return videoAsked && !videoOffered;
}

}  // namespace

// Tells a lost request from a refused one by the cause text; a failure without a cause is not a
// loss.
bool isRequestLostFailure(const EventCallFailed& event) { return event.cause && event.cause->cause == QLatin1String(kRequestLostCause); }

bool isAnswerUnusableFailure(const EventCallFailed& event) {
  return event.cause && event.cause->cause == QLatin1String(kUnusableAnswerCause);
}

// A re-INVITE carries an offer whatever `sdpOffer` says; only `sendUpdate` reads that option.
QCoro::Task<void> LocalOffers::sendReinvite(ReinviteOptions options) {
  logger().d(QStringLiteral("sendReinvite()"));
  return _send(SipMethod::INVITE, std::move(options), true);
}

QCoro::Task<void> LocalOffers::sendUpdate(ReinviteOptions options) {
  logger().d(QStringLiteral("sendUpdate()"));
  // Read ahead of the move, as the order in which call arguments are evaluated is not fixed.
  const bool withOffer = options.sdpOffer;
  return _send(SipMethod::UPDATE, std::move(options), withOffer);
}

// The task ends once the request is handed over, not when it is answered; the result comes later
// through `outcome`.
QCoro::Task<void> LocalOffers::_send(SipMethod method, ReinviteOptions options, bool withOffer) {
  auto self = _host.session();
  // Without a manager from the caller a fresh one is made, so the code below can emit without
  // checking for null.
  auto outcome = options.eventHandlers ? options.eventHandlers : std::make_shared<EventManager>();
  std::vector<std::string> extraHeaders = options.extraHeaders;
  extraHeaders.push_back("Contact: " + _host.contactLine());
  if (method == SipMethod::INVITE) extraHeaders.push_back("Content-Type: application/sdp");
  if (const auto sessionExpires = _host.sessionTimer().sessionExpiresLine()) extraHeaders.push_back(*sessionExpires);
  // An UPDATE without an offer has no body and so gets no Content-Type.
  if (method == SipMethod::UPDATE && withOffer) extraHeaders.push_back("Content-Type: application/sdp");
  // One flag per request, shared by every run of the success handler, so that a repeated 2xx is
  // recognised.
  auto succeeded = std::make_shared<bool>(false);

  std::optional<std::string> offer;
  if (withOffer) {
    try {
      // The caller's constraints replace the session's stored ones rather than merging with them;
      // with neither, the map is empty.
      const tolvane::rtc::SessionDescription description = co_await _host.descriptions().createLocal(
          SdpType::Offer, options.rtcOfferConstraints.value_or(_host.offerConstraints().value_or(QVariantMap{})));
      // The hold part has the last word on the SDP text, so the offer sent may differ from the
      // description created.
      offer = _host.callHold().mangleOffer(description.sdp.toStdString());
    } catch (const std::exception& error) {
      logger().e(QString::fromUtf8(error.what()));
      emitOfferFailed(outcome, self, nullptr);
      co_return;
    }
    logger().d(QStringLiteral("emit \"sdp\""));
    _host.emitEvent(EventSdp{});
  }
  // The dialog may have gone while the offer was being made.
  if (!_host.dialogUsable()) {
    emitOfferFailed(outcome, self, nullptr);
    co_return;
  }

  auto handlers = std::make_shared<EventManager>();
  // These handlers capture the session strongly, so it lives at least as long as they do.
  handlers->on<EventOnSuccessResponse>(
      [this, self, method, withOffer, succeeded, outcome](const EventOnSuccessResponse& e) {
        _succeeded(method, withOffer, e.response, succeeded, outcome);
      });
  handlers->on<EventOnErrorResponse>(
      [self, outcome](const EventOnErrorResponse& e) { emitOfferFailed(outcome, self, e.response); });
  // Whether a lost request ends the call is up to the host's loss rules; `outcome` goes along to
  // hear of a loss that the call survives.
  handlers->on<EventOnTransportError>(
      [this, self, outcome](const EventOnTransportError&) { _host.requestLost(RequestLoss::transport, outcome); });
  handlers->on<EventOnRequestTimeout>(
      [this, self, outcome](const EventOnRequestTimeout&) { _host.requestLost(RequestLoss::timeout, outcome); });
  // `outcome` is told first, and only if asked for. The host then gets null in its place, so the
  // same failure is not reported twice.
  handlers->on<EventOnDialogError>(
      [this, self, outcome, report = options.reportDialogError](const EventOnDialogError& e) {
        if (report) emitOfferFailed(outcome, self, e.response);
        _host.requestLost(RequestLoss::dialog, nullptr);
      });
  _host.sendInDialog(method, {.extraHeaders = extraHeaders, .eventHandlers = handlers, .body = offer});
}

// The arguments are taken by value because the event they come from is gone after the first await.
QCoro::Task<void> LocalOffers::_succeeded(SipMethod method, bool withOffer, std::shared_ptr<IncomingResponse> response,
                                          std::shared_ptr<bool> succeeded, std::shared_ptr<EventManager> outcome) {
  auto self = _host.session();
  if (_host.sessionState() == RtcSessionState::terminated) co_return;
  // Every 2xx of an INVITE is acknowledged, repeated ones too; only the first one counts.
  if (method == SipMethod::INVITE) _host.sendInDialog(SipMethod::ACK, {});
  if (*succeeded) co_return;
  *succeeded = true;
  // Done before the body is looked at, so the session timer is settled even when the answer turns
  // out unusable.
  _host.sessionTimer().negotiateFromResponse(*response);
  // Nothing was offered, so there is no answer to apply and the 2xx alone is success.
  if (!withOffer) {
    EventSucceeded event;
    event.response = response;
    outcome->emit(event);
    co_return;
  }
  // The media type decides; parameters such as a charset do not make an answer unusable.
  const std::string_view body = response->body;
  // A body of only blanks and line ends, such as a lone CRLF, counts as no answer.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos ||
      !session_sdp::isSdpContentType(response->getHeader("content-type"))) {
    emitOfferUnusableAnswer(outcome, self, response);
    co_return;
  }
  logger().d(QStringLiteral("emit \"sdp\""));
  _host.emitEvent(EventSdp{});
  try {
    co_await _host.descriptions().setRemote(SdpType::Answer, QString::fromStdString(response->body));
  } catch (const std::exception& error) {
    // A call that closed during the await makes no failure report; its end was already handled.
    if (_host.sessionClosed()) co_return;
    emitOfferUnusableAnswer(outcome, self, response);
    logger().e(QStringLiteral("emit \"peerconnection:setremotedescriptionfailed\" [error:%1]")
                   .arg(QString::fromUtf8(error.what())));
    _host.emitEvent(EventSetRemoteDescriptionFailed{});
    co_return;
  }
  EventSucceeded event;
  event.response = response;
  outcome->emit(event);
}

// True means only that the renegotiation was started; the callbacks bring the result. False means
// that it was not, and then neither callback is called, since they are attached after the last
// check.
bool LocalOffers::renegotiate(RenegotiateOptions options, ResponseCallback done, ResponseCallback onFailed) {
  logger().d(QStringLiteral("renegotiate()"));
  auto outcome = options.eventHandlers ? options.eventHandlers : std::make_shared<EventManager>();
  const std::optional<QVariantMap> offerConstraints =
      options.rtcOfferConstraints ? options.rtcOfferConstraints : _host.offerConstraints();
  const QString semantics =
      options.pcConfig.value(QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")).toString();
  // Only an answered call can be renegotiated, with its ACK received or still awaited.
  if (_host.sessionState() != RtcSessionState::waitingForAck && _host.sessionState() != RtcSessionState::confirmed)
    return false;
  const bool videoUpgrade = isVideoUpgrade(options.mediaConstraints, offerConstraints);
  if (!_host.readyForOffer()) return false;

  outcome->on<EventSucceeded>([done](const EventSucceeded& event) {
    if (done && event.response) done(event.response);
  });
  // With `onFailed` the caller alone decides what follows, and its response may be null, as for an
  // unusable answer. Without it the call ends with 500, except when a request was lost, which the
  // loss rules have dealt with, or when the session is already gone.
  outcome->on<EventCallFailed>([this, weak = _host.weakSession(), onFailed](const EventCallFailed& event) {
    if (onFailed) {
      onFailed(event.response);
      return;
    }
    auto self = weak.lock();
    if (!self || isRequestLostFailure(event) || _host.sessionState() == RtcSessionState::terminated) return;
    _host.endSession(
        {.cause = QStringLiteral("WebRTC Error"), .status_code = 500, .reason_phrase = "Media Renegotiation Failed"});
  });
  _host.applyMediaStatus();

  options.eventHandlers = outcome;
  options.rtcOfferConstraints = offerConstraints;
  // A caller that takes the failures itself hears of a gone dialog too (and may end the call its own way).
  const bool reportDialogError = static_cast<bool>(onFailed);
  // UPDATE takes precedence over the upgrade, so with `useUpdate` the camera is not opened here.
  // The tasks returned in these branches are dropped on purpose: a QCoro task starts at once and
  // runs on without its handle.
  if (options.useUpdate) {
    sendUpdate({.eventHandlers = outcome,
                 .rtcOfferConstraints = offerConstraints,
                 .extraHeaders = options.extraHeaders,
                 .sdpOffer = true,
                 .reportDialogError = reportDialogError});
  } else if (videoUpgrade) {
    _sendVideoUpgrade(std::move(options), semantics, reportDialogError);
  } else {
    sendReinvite({.eventHandlers = outcome,
                   .rtcOfferConstraints = offerConstraints,
                   .extraHeaders = options.extraHeaders,
                   .reportDialogError = reportDialogError});
  }
  return true;
}

QCoro::Task<void> LocalOffers::_sendVideoUpgrade(RenegotiateOptions options, QString sdpSemantics,
                                                 bool reportDialogError) {
  auto self = _host.session();
  logger().d(QStringLiteral("sendVideoUpgradeReinvite()"));
  QVariantMap mediaConstraints = options.mediaConstraints.value_or(QVariantMap{});
  // Only the camera is wanted; the call's audio is already running.
  mediaConstraints.insert(QStringLiteral("audio"), false);
  try {
    // Thrown inside the try, so unsupported semantics are reported the same way as a camera that
    // cannot start.
    if (sdpSemantics != QLatin1String("unified-plan")) {
      const QString message = QStringLiteral("Unkown sdp semantics ") + sdpSemantics;
      logger().e(message);
      throw NotReadyError(message);
    }
    const tolvane::rtc::StreamPtr stream = co_await tolvane::rtc::MediaDevices::instance().getUserMedia(mediaConstraints);
    // The user may take long to grant the camera, so the session is checked again before its
    // tracks are added.
    if (_host.sessionClosed() || !_host.addCameraTracks(stream))
      throw InvalidStateError(QStringLiteral("Invalid status: terminated"));
  } catch (const std::exception& error) {
    if (_host.sessionState() == RtcSessionState::terminated) co_return;
    // A camera that cannot start fails the upgrade, not the call: the audio goes on, and the caller hears of
    // it as of any other failed renegotiation.
    logger().e(QStringLiteral("emit \"getusermediafailed\" [error:%1]").arg(QString::fromUtf8(error.what())));
    _host.emitEvent(EventGetUserMediaFailed{});
    EventCallFailed failed;
    failed.session = self;
    // Relies on `renegotiate` having put `outcome` into the options; a null manager would crash
    // here.
    options.eventHandlers->emit(failed);
    co_return;
  }
  // Named before the await: this compiler destroys an argument temporary of an awaited call twice, which
  // released the outcome manager while the request's handlers still held it.
  ReinviteOptions reinvite{.eventHandlers = options.eventHandlers,
                           .rtcOfferConstraints = options.rtcOfferConstraints,
                           .extraHeaders = options.extraHeaders,
                           .reportDialogError = reportDialogError};
  QCoro::Task<void> sending = sendReinvite(std::move(reinvite));
  co_await std::move(sending);
}

void LocalOffers::reofferOnNewTransport() {
  // The media engine takes a section the far end adds to a running call only on a new transport, which an
  // answer may not open (the far end kept its ICE credentials). So the answer declined it, and this end now
  // offers the same media with new ICE credentials. Video comes back receive-only: our camera stays off
  // until our user turns it on.
  logger().i(QStringLiteral("Far end added media the running transport cannot carry; offering it on a new one"));
  // `IceRestart` brings the new credentials. With "video": false in the media constraints below,
  // `isVideoUpgrade` is false, so this goes out as a plain re-INVITE and no camera is opened.
  const QVariantMap constraints{
      {QStringLiteral("mandatory"),
       QVariantMap{{QStringLiteral("OfferToReceiveAudio"), true}, {QStringLiteral("IceRestart"), true}}},
      {QStringLiteral("optional"), QVariantList{}},
      {QStringLiteral("offerToReceiveVideo"), true}};
  // Passing a failure callback is what keeps the call alive: without one, `renegotiate` would end
  // it with 500.
  const bool sent = renegotiate({.rtcOfferConstraints = constraints,
                                 .mediaConstraints = QVariantMap{{QStringLiteral("video"), false}}},
                                {}, [](const std::shared_ptr<IncomingResponse>& response) {
                                  // A logged 0 means there was no response to take a code from, as
                                  // when the offer could not be made.
                                  logger().w(QStringLiteral("Re-offer of the added media failed (%1); the call goes on")
                                                 .arg(response ? response->status_code.value_or(0) : 0));
                                });
  // Not tried again from here; the added media stays declined.
  if (!sent) logger().w(QStringLiteral("Re-offer of the added media not sent (session not ready)"));
}

}  // namespace varrow

// Transfers inside a call. Outgoing: `refer` sends a REFER and returns the subscriber that reports its
// outcome and the far end's NOTIFY progress. Incoming: a REFER is taken only when it points at an address in
// this account's own SIP domain (the service's own transfers); the new call's progress goes back to the far
// end in NOTIFY requests. Anything else is refused before anything is dialled: a REFER may otherwise make
// this client call anywhere with the user's credentials.

#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/rtc_session/refer_subscriber.h"
#include "varrow/ua/ua.h"
#include "varrow/utils/sip_constants.h"
#include "varrow/utils/text_utils.h"

namespace varrow {

namespace {

constexpr int kReferExpires = 300;

// The notifier side of one received REFER: the new call's progress as "message/sipfrag" NOTIFYs.
struct ReferNotifier {
  std::weak_ptr<RTCSession> session;
  std::int64_t id = 0;
  bool active = true;

  static void notify(const std::shared_ptr<ReferNotifier>& self, int code, std::optional<std::string> reason) {
    logger().d(QStringLiteral("notify()"));
    auto session = self->session.lock();
    // Once the call that carried the REFER is over, its dialog takes no more requests: the new call's
    // progress is no longer reported.
    if (!self->active || !session || !session->dialog() || !session->dialogOpenForRequests()) return;
    const std::string phrase = reason.value_or(std::string(reasonPhrase(code).value_or("")));
    const std::string state =
        code < 200 ? "active;expires=" + std::to_string(kReferExpires) : "terminated;reason=noresource";
    auto handlers = std::make_shared<EventManager>();
    std::weak_ptr<ReferNotifier> weak = self;
    handlers->on<EventOnErrorResponse>([weak](const EventOnErrorResponse&) {
      if (auto notifier = weak.lock()) notifier->active = false;
    });
    // The reason comes from the new call's answer, a parsed reason phrase: it holds no line break.
    session->sendRequest(SipMethod::NOTIFY,
                         {.extraHeaders = {"Event: refer;id=" + std::to_string(self->id),
                                           "Subscription-State: " + state,
                                           "Content-Type: message/sipfrag;version=2.0"},
                          .eventHandlers = handlers,
                          .body = "SIP/2.0 " + std::to_string(code) + " " + phrase});
  }
};

}  // namespace

std::shared_ptr<ReferSubscriber> RTCSession::refer(const std::string& target, ReferOptions options) {
  logger().d(QStringLiteral("refer()"));
  if (!_dialogOpenForRequests()) return nullptr;
  const std::shared_ptr<URI> uri = _ua.normalizeTarget(target);
  if (!uri) throw TypeError(QStringLiteral("Invalid target: ") + QString::fromStdString(target));
  auto subscriber = std::make_shared<ReferSubscriber>(*this);
  subscriber->sendRefer(*uri, options);
  const std::int64_t id = subscriber->id();
  _referSubscribers[id] = subscriber;
  std::weak_ptr<RTCSession> weak = weak_from_this();
  const auto forget = [weak, id] {
    if (auto self = weak.lock()) self->_referSubscribers.erase(id);
  };
  subscriber->on<EventReferRequestFailed>([forget](const EventReferRequestFailed&) { forget(); });
  subscriber->on<EventReferAccepted>([forget](const EventReferAccepted&) { forget(); });
  subscriber->on<EventReferFailed>([forget](const EventReferFailed&) { forget(); });
  return subscriber;
}

void RTCSession::_receiveNotify(const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("receiveNotify()"));
  if (!request->event || !request->event->event) {
    request->reply(400);
    return;
  }
  if (*request->event->event != "refer") {
    request->reply(489);
    return;
  }
  std::shared_ptr<ReferSubscriber> subscriber;
  const Value* id = request->event->params ? request->event->params->find("id") : nullptr;
  if (!id || !id->textIf() || id->textIf()->empty()) {
    if (_referSubscribers.size() != 1) {
      request->reply(400, std::string("Missing event id parameter"));
      return;
    }
    subscriber = _referSubscribers.begin()->second;
  } else {
    bool ok = false;
    const qlonglong number = QString::fromStdString(*id->textIf()).toLongLong(&ok);
    if (ok) {
      if (auto it = _referSubscribers.find(number); it != _referSubscribers.end()) subscriber = it->second;
    }
  }
  if (!subscriber) {
    request->reply(481, std::string("Subscription does not exist"));
    return;
  }
  subscriber->receiveNotify(request);
  request->reply(200);
}

void RTCSession::_receiveRefer(const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("receiveRefer()"));
  if (!request->refer_to || !request->refer_to->uri()) {
    logger().d(QStringLiteral("no Refer-To header field present in REFER"));
    request->reply(400);
    return;
  }
  const std::shared_ptr<URI> referTo = request->refer_to->uri();
  const URI& own = *_ua.configuration().uri;
  if ((referTo->scheme() != "sip" && referTo->scheme() != "sips") || referTo->host() != own.host()) {
    logger().w(QStringLiteral("REFER to an address outside the account's domain refused"));
    request->reply(403);
    return;
  }
  if (const auto* replaces = referTo->headers().find("Replaces"); replaces && !replaces->empty()) {
    if (hasLineBreak(decodeURIComponent(replaces->front()))) {
      logger().w(QStringLiteral("REFER with a line break in its Replaces refused"));
      request->reply(400);
      return;
    }
  }
  request->reply(202);
  const std::int64_t referId = request->cseq;
  auto notifier = std::make_shared<ReferNotifier>(ReferNotifier{weak_from_this(), referId, true});
  ReferNotifier::notify(notifier, 100, std::nullopt);

  logger().d(QStringLiteral("emit \"refer\""));
  auto event = _callEvent<EventCallRefer>();
  event.target = QString::fromStdString(referTo->toAor());
  std::weak_ptr<RTCSession> weak = weak_from_this();
  event.accept = [weak, referTo, notifier](std::function<void(RTCSession&)> init, const SessionOptions& given) {
    auto self = weak.lock();
    if (!self || (self->_state != RtcSessionState::waitingForAck && self->_state != RtcSessionState::confirmed))
      return false;
    auto call = std::make_shared<RTCSession>(self->_ua);
    call->on<EventCallProgress>([notifier](const EventCallProgress& e) {
      if (e.response && e.response->status_code) ReferNotifier::notify(notifier, *e.response->status_code, e.response->reason_phrase);
    });
    call->on<EventCallAccepted>([notifier](const EventCallAccepted& e) {
      if (e.response && e.response->status_code) ReferNotifier::notify(notifier, *e.response->status_code, e.response->reason_phrase);
    });
    call->on<EventFailedUnderScore>([notifier](const EventFailedUnderScore& e) {
      if (e.cause && e.cause->status_code)
        ReferNotifier::notify(notifier, *e.cause->status_code, e.cause->reason_phrase.toStdString());
    });
    SessionOptions options = given;
    if (const auto* replaces = referTo->headers().find("Replaces"); replaces && !replaces->empty())
      options.extraHeaders.push_back("Replaces: " + decodeURIComponent(replaces->front()));
    call->connect(referTo->toAor(), std::move(options), std::move(init));
    return true;
  };
  emit(event);
}

}  // namespace varrow

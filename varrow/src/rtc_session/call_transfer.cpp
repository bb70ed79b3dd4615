/*
 * Handles both directions of REFER within a call. For an outgoing one it keeps a subscriber per
 * REFER, hands it the matching NOTIFYs and drops it at the final outcome. An incoming one is
 * checked, answered with 202 and offered to the listeners through an event; a new call is placed
 * only if a listener calls the event's accept. That call's progress, acceptance or failure then
 * travels back through a notifier as NOTIFY requests in the old call's dialog.
 */
#include "varrow/rtc_session/call_transfer.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/rtc_session/refer_subscriber.h"
// The new call a taken REFER places.
#include "varrow/rtc_session/rtc_session.h"
#include "varrow/ua/ua.h"
#include "varrow/utils/sip_constants.h"
#include "varrow/utils/text_utils.h"

namespace varrow {

namespace {

// Seconds, as sent in the Subscription-State of each NOTIFY that leaves the subscription active.
constexpr int kReferExpires = 300;

// The notifier side of one received REFER: the new call's progress as "message/sipfrag" NOTIFYs.
struct ReferNotifier {
  // The transfer's host is the session: it is used only while the weak session still locks.
  std::weak_ptr<RTCSession> session;
  CallTransfer::Host* host = nullptr;
  std::int64_t id = 0;
  // Cleared when a NOTIFY gets an error response; nothing more is sent for this REFER after that.
  bool active = true;

  // A code below 200 leaves the subscription active, any other ends it. So 180 with "Ringing"
  // sends "active;expires=300" and the body "SIP/2.0 180 Ringing", while 200 or 486 sends
  // "terminated;reason=noresource".
  static void notify(const std::shared_ptr<ReferNotifier>& self, int code, std::optional<std::string> reason) {
    logger().d(QStringLiteral("notify()"));
    auto session = self->session.lock();
    // Once the call that carried the REFER is over, its dialog takes no more requests: the new call's
    // progress is no longer reported.
    if (!self->active || !session || !self->host->hasDialog() || !self->host->requestsOpen()) return;
    const std::string phrase = reason.value_or(std::string(reasonPhrase(code).value_or("")));
    const std::string state =
        code < 200 ? "active;expires=" + std::to_string(kReferExpires) : "terminated;reason=noresource";
    auto handlers = std::make_shared<EventManager>();
    // The request's handlers hold the notifier weakly, so a pending NOTIFY does not keep it alive.
    std::weak_ptr<ReferNotifier> weak = self;
    handlers->on<EventOnErrorResponse>([weak](const EventOnErrorResponse&) {
      if (auto notifier = weak.lock()) notifier->active = false;
    });
    // The reason comes from the new call's answer, a parsed reason phrase: it holds no line break.
    self->host->sendInDialog(SipMethod::NOTIFY,
                         {.extraHeaders = {"Event: refer;id=" + std::to_string(self->id),
                                           "Subscription-State: " + state,
                                           "Content-Type: message/sipfrag;version=2.0"},
                          .eventHandlers = handlers,
                          .body = "SIP/2.0 " + std::to_string(code) + " " + phrase});
  }
};

}  // namespace

// Returns null when the session takes no requests, and throws TypeError when the target cannot be
// turned into a URI; in both cases no REFER is sent.
std::shared_ptr<ReferSubscriber> CallTransfer::refer(const std::string& target, ReferOptions options) {
  logger().d(QStringLiteral("refer()"));
  if (!_host.requestsOpen()) return nullptr;
  const std::shared_ptr<URI> uri = _host.userAgent().normalizeTarget(target);
  if (!uri) throw TypeError(QStringLiteral("Invalid target: ") + QString::fromStdString(target));
  auto subscriber = std::make_shared<ReferSubscriber>(*_host.session());
  subscriber->sendRefer(*uri, options);
  const std::int64_t id = subscriber->id();
  // Stored under the id that receiveNotify looks for in the Event header's id parameter.
  _subscribers[id] = subscriber;
  // The three events below end the wait for an outcome, so the entry goes. The session is locked
  // first because the subscriber can be held by the caller longer than this object exists.
  const auto forget = [this, weak = _host.weakSession(), id] {
    if (auto session = weak.lock()) _subscribers.erase(id);
  };
  subscriber->on<EventReferRequestFailed>([forget](const EventReferRequestFailed&) { forget(); });
  subscriber->on<EventReferAccepted>([forget](const EventReferAccepted&) { forget(); });
  subscriber->on<EventReferFailed>([forget](const EventReferFailed&) { forget(); });
  return subscriber;
}

// Finds the subscriber a NOTIFY belongs to and passes it on. An Event header that is absent gets
// 400, a package other than "refer" 489, and an id that matches no subscriber 481.
void CallTransfer::receiveNotify(const std::shared_ptr<IncomingRequest>& request) {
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
    // Without an id the NOTIFY can be matched only if exactly one REFER is outstanding; with none
    // or several it is refused.
    if (_subscribers.size() != 1) {
      request->reply(400, std::string("Missing event id parameter"));
      return;
    }
    subscriber = _subscribers.begin()->second;
  } else {
    // An id that is not a number leaves the subscriber null and so ends in the 481 below, like an
    // unknown one.
    bool ok = false;
    const qlonglong number = QString::fromStdString(*id->textIf()).toLongLong(&ok);
    if (ok) {
      if (auto it = _subscribers.find(number); it != _subscribers.end()) subscriber = it->second;
    }
  }
  if (!subscriber) {
    request->reply(481, std::string("Subscription does not exist"));
    return;
  }
  // The local shared_ptr matters here: if this NOTIFY makes the subscriber emit its outcome, the
  // forget handler erases the map's reference while the subscriber is still in use.
  subscriber->receiveNotify(request);
  request->reply(200);
}

// The checks all come before the 202, so a refused REFER creates no notifier and reaches no
// listener.
void CallTransfer::receiveRefer(const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("receiveRefer()"));
  if (!request->refer_to || !request->refer_to->uri()) {
    logger().d(QStringLiteral("no Refer-To header field present in REFER"));
    request->reply(400);
    return;
  }
  const std::shared_ptr<URI> referTo = request->refer_to->uri();
  const URI& own = *_host.userAgent().configuration().uri;
  // The host must equal the account's own; a subdomain of it is refused too.
  if ((referTo->scheme() != "sip" && referTo->scheme() != "sips") || referTo->host() != own.host()) {
    logger().w(QStringLiteral("REFER to an address outside the account's domain refused"));
    request->reply(403);
    return;
  }
  if (const auto* replaces = referTo->headers().find("Replaces"); replaces && !replaces->empty()) {
    // The value is percent-encoded inside the URI and is decoded into a header line of the new
    // INVITE. A "%0D%0A" in it would start another header there, so the decoded form is what gets
    // checked.
    if (hasLineBreak(decodeURIComponent(replaces->front()))) {
      logger().w(QStringLiteral("REFER with a line break in its Replaces refused"));
      request->reply(400);
      return;
    }
  }
  request->reply(202);
  // The REFER's CSeq number serves as the subscription id, which tells several REFERs in one
  // dialog apart in their NOTIFYs.
  const std::int64_t referId = request->cseq;
  auto notifier = std::make_shared<ReferNotifier>(ReferNotifier{_host.weakSession(), &_host, referId, true});
  // The first NOTIFY reports 100 at once, before any listener has decided on the transfer.
  ReferNotifier::notify(notifier, 100, std::nullopt);

  logger().d(QStringLiteral("emit \"refer\""));
  EventCallRefer event;
  event.session = _host.session();
  event.target = QString::fromStdString(referTo->toAor());
  Host* host = &_host;
  event.accept = [host, weak = _host.weakSession(), referTo, notifier](std::function<void(RTCSession&)> init,
                                                                       const SessionOptions& given) {
    auto self = weak.lock();
    // The listener may call accept much later. The raw host pointer is valid only once the session
    // has locked, so that test comes first; a call no longer in one of these two states places no
    // new call and returns false.
    if (!self || (host->sessionState() != RtcSessionState::waitingForAck &&
                  host->sessionState() != RtcSessionState::confirmed))
      return false;
    auto call = std::make_shared<RTCSession>(host->userAgent());
    // The handlers are set before connect so that no early outcome is missed. They share ownership
    // of the notifier, which therefore lasts as long as the new call's handlers do.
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
    // The listener's options are copied because the Replaces header is added to the extra headers
    // it gave.
    SessionOptions options = given;
    if (const auto* replaces = referTo->headers().find("Replaces"); replaces && !replaces->empty())
      options.extraHeaders.push_back("Replaces: " + decodeURIComponent(replaces->front()));
    call->connect(referTo->toAor(), std::move(options), std::move(init));
    return true;
  };
  _host.emitEvent(event);
}

}  // namespace varrow

/*
 * Sends a REFER through the session's dialog and turns what comes back into events for listeners.
 * sendRefer builds the headers, gives the session a handler set for the request's outcome, and
 * then keeps the request's CSeq as the id. The outcome arrives in _requestSucceeded or
 * _requestFailed. receiveNotify is driven separately, by each NOTIFY, and maps the status line in
 * the body to one event. It keeps no state between calls, so a repeated NOTIFY emits its event
 * again.
 */
#include "varrow/rtc_session/refer_subscriber.h"

#include "varrow/core/logger.h"
#include "varrow/message/grammar.h"
#include "varrow/message/incoming_message.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/rtc_session/rtc_session.h"
#include "varrow/ua/ua.h"

#include <QUrl>

namespace varrow {

namespace {

// Percent-encoding as for a URI component: letters, digits and - _ . ! ~ * ' ( ) stay.
std::string encodeComponent(const std::string& text) {
  // The separators inside Replaces must be escaped to sit in a URI header:
  // "abc;to-tag=1;from-tag=2" becomes "abc%3Bto-tag%3D1%3Bfrom-tag%3D2".
  return QUrl::toPercentEncoding(QString::fromStdString(text), "!~*'()").toStdString();
}

}  // namespace

void ReferSubscriber::sendRefer(const URI& target, const ReferOptions& options) {
  logger().d(QStringLiteral("sendRefer()"));
  std::vector<std::string> headers = options.extraHeaders;
  // The caller's handlers go on before the request is sent, so that they hear its outcome whenever
  // it comes.
  if (options.eventHandlers) addAllEventHandlers(*options.eventHandlers);
  std::string replaces;
  if (options.replaces) {
    replaces = encodeComponent(options.replaces->call_id + ";to-tag=" + options.replaces->to_tag +
                               ";from-tag=" + options.replaces->from_tag);
  }
  headers.push_back("Refer-To: <" + target.toString() + (replaces.empty() ? "" : "?Replaces=" + replaces) + ">");
  const URI& own = *_session.ua().configuration().uri;
  headers.push_back("Referred-By: <" + own.scheme() + ":" + own.user().value_or("") + "@" + own.host() + ">");
  headers.push_back("Contact: " + _session.contact());

  // The handlers hold the subscriber weakly, so a pending REFER does not keep it alive and an
  // outcome after its end is dropped. This needs an object owned by a shared_ptr; otherwise the
  // weak pointer is empty and no outcome is reported.
  std::weak_ptr<ReferSubscriber> weak = weak_from_this();
  auto handlers = std::make_shared<EventManager>();
  const auto fail = [weak](const QString& cause) {
    if (auto self = weak.lock()) self->_requestFailed(cause);
  };
  handlers->on<EventOnSuccessResponse>([weak](const EventOnSuccessResponse&) {
    if (auto self = weak.lock()) self->_requestSucceeded();
  });
  handlers->on<EventOnErrorResponse>([fail](const EventOnErrorResponse&) { fail(QStringLiteral("Rejected")); });
  handlers->on<EventOnDialogError>([fail](const EventOnDialogError&) { fail(QStringLiteral("Dialog Error")); });
  handlers->on<EventOnTransportError>([fail](const EventOnTransportError&) { fail(QStringLiteral("Connection Error")); });
  handlers->on<EventOnRequestTimeout>([fail](const EventOnRequestTimeout&) { fail(QStringLiteral("Request Timeout")); });
  const auto request = _session.sendRequest(SipMethod::REFER, {.extraHeaders = headers, .eventHandlers = handlers});
  // Known once sendRequest has returned; until then id() gives 0.
  _id = request->cseq;
}

void ReferSubscriber::_requestSucceeded() {
  logger().d(QStringLiteral("REFER succeeded"));
  logger().d(QStringLiteral("emit \"requestSucceeded\""));
  emit(EventReferRequestSucceeded{});
}

// The cause reaches the log alone; the event goes out with its default contents.
void ReferSubscriber::_requestFailed(const QString& cause) {
  logger().d(QStringLiteral("REFER failed: ") + cause);
  logger().d(QStringLiteral("emit \"requestFailed\""));
  emit(EventReferRequestFailed{});
}

void ReferSubscriber::receiveNotify(const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("receiveNotify()"));
  if (request->body.empty()) return;
  // Trimming takes off the line end that closes a status line, as the body is parsed as a bare
  // Status_Line.
  const QString body = QString::fromStdString(request->body).trimmed();
  const Value parsed = Grammar::parse(body.toStdString(), "Status_Line");
  // The kind is tested before data() is read, so the status code is looked up just on a parsed
  // data value.
  if (parsed.isFailureMarker() || parsed.kind() != Value::Kind::Data || !parsed.data()->status_code) {
    logger().d(QStringLiteral("receiveNotify() | error parsing NOTIFY body: \"%1\"").arg(body));
    return;
  }
  const std::int64_t code = *parsed.data()->status_code;
  if (code == 100) {
    EventReferTrying event;
    event.request = request;
    emit(event);
  } else if (code >= 101 && code <= 199) {
    EventReferProgress event;
    event.request = request;
    emit(event);
  } else if (code >= 200 && code <= 299) {
    EventReferAccepted event;
    event.request = request;
    emit(event);
  } else {
    // Takes all codes outside 100 to 299, for example 302, 486 or 603.
    EventReferFailed event;
    event.request = request;
    emit(event);
  }
}

}  // namespace varrow

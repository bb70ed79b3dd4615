/*
 * Runs one SIP subscription to the "dialog" event of a target: it subscribes, refreshes, reports
 * notifications as events and ends. The first SUBSCRIBE goes out through a RequestSender; a 2xx
 * creates the dialog, which carries the later ones, and those asked for before that wait in a
 * queue. Answers and failures come in through outcomeHandlers(), notifications through
 * receiveNotifyRequest(), and both can move the state and the refresh timer. Every ending passes
 * through end(), which reports it once.
 */
#include "varrow/subscriber/subscriber.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/grammar_parser/parsed_data.h"
#include "varrow/message/grammar.h"
#include "varrow/message/incoming_message.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/request_sender/request_sender.h"
#include "varrow/ua/ua.h"
#include "varrow/utils/sip_utils.h"

#include <charconv>

namespace varrow {

namespace {

// The event name and id parameter of a parsed Event value.
struct EventValue {
  std::string name;
  std::optional<std::string> id;
};

// Gives nothing unless the header was parsed into structured data with an event name;
// receiveNotifyRequest() answers that with 400. An id that is missing or not text leaves the id
// empty, without failing.
std::optional<EventValue> eventValue(const std::optional<Value>& parsed) {
  if (!parsed || parsed->kind() != Value::Kind::Data || !parsed->data()->event) return std::nullopt;
  const ParsedData& data = *parsed->data();
  EventValue value{*data.event, std::nullopt};
  if (data.params)
    if (const Value* id = data.params->find("id"); id && id->textIf()) value.id = *id->textIf();
  return value;
}

// The comparison is exact, including case, and an unknown word gives nothing, so the caller can
// skip the NOTIFY without touching the state.
std::optional<SubscriberState> stateFromText(const std::string& text) {
  if (text == "pending") return SubscriberState::pending;
  if (text == "active") return SubscriberState::active;
  if (text == "terminated") return SubscriberState::terminated;
  if (text == "init") return SubscriberState::init;
  if (text == "notify_wait") return SubscriberState::notifyWait;
  return std::nullopt;
}

// A whole decimal number of seconds, or nothing.
std::optional<std::int64_t> decimal(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "3600abc" is refused by the end
  // check, while empty or overflowing text sets ec. A leading minus does pass: the caller has to
  // test the sign.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

QString toString(SubscriberState state) {
  // The enum value is the index, so the names must stand in the order of the enumerators.
  static const char* const names[] = {"pending", "active", "terminated", "init", "notifyWait"};
  return QStringLiteral("SubscriberState.") + QLatin1String(names[static_cast<int>(state)]);
}

QString toString(SubscriberTerminationCode code) {
  static const char* const names[] = {"subscribeResponseTimeout",    "subscribeTransportError",
                                      "subscribeNonOkResponse",      "subscribeBadOkResponse",
                                      "subscribeFailedAuthentication", "unsubscribeTimeout",
                                      "receiveFinalNotify",          "receiveBadNotify"};
  return QStringLiteral("SubscriberTerminationCode.") + QLatin1String(names[static_cast<int>(code)]);
}

std::shared_ptr<Subscriber> Subscriber::create(UA& ua, std::string target) {
  // The object needs a shared owner from the start, because its timers and handlers rely on
  // weak_from_this() and the handling of a NOTIFY on shared_from_this().
  return std::shared_ptr<Subscriber>(new Subscriber(ua, std::move(target)));
}

Subscriber::Subscriber(UA& ua, std::string target)
    : _ua(ua), _target(std::move(target)), _fromTag(newTag()), _callId(createRandomToken(20)) {
  logger().d(QStringLiteral("new"));
  // The name goes through the same parser as the Event header of a NOTIFY, so the two can be
  // compared later as they are.
  const std::optional<EventValue> event = eventValue(Grammar::parse("dialog", "Event"));
  if (!event) throw TypeError(QStringLiteral("eventName - wrong format"));
  _eventName = event->name;
  _eventId = event->id;

  // These lines are kept and sent again with every SUBSCRIBE; terminate() finds the Expires line
  // by its prefix and replaces it.
  _headers.push_back("Event: " + _eventName + (_eventId ? ";id=" + *_eventId : std::string()));
  _headers.push_back("Expires: " + std::to_string(_expires));
  _headers.push_back("Contact: " + _ua.contact().toString());
}

Subscriber::~Subscriber() {
  clearTimeout(_expiresTimer);
  clearTimeout(_unsubscribeTimer);
}

void Subscriber::subscribe() {
  logger().d(QStringLiteral("subscribe()"));
  // Sending the first SUBSCRIBE leaves init at once, so a second call goes to the dialog or its
  // queue, even before any answer.
  if (_state == SubscriberState::init) {
    sendInitialSubscribe(_headers);
  } else {
    sendSubsequentSubscribe(_headers);
  }
}

void Subscriber::terminate() {
  logger().d(QStringLiteral("terminate()"));
  if (_terminated) return;
  // Marks that the end was asked for, whereas the terminated state means that it is over. In
  // between, notifications are still taken, the final one among them.
  _terminated = true;
  std::vector<std::string> headers;
  // A lifetime of zero is how SIP unsubscribes; the other headers stay the same so that the
  // notifier matches the subscription.
  for (const std::string& header : _headers) headers.push_back(header.starts_with("Expires") ? "Expires: 0" : header);
  if (_state == SubscriberState::init) {
    sendInitialSubscribe(headers);
  } else {
    sendSubsequentSubscribe(headers);
  }
  // The subscription may have been over before, or the send may have ended it on the spot. end()
  // has then cleared the timers and no new one may be armed.
  if (_state == SubscriberState::terminated) return;
  std::weak_ptr<Subscriber> weak = weak_from_this();
  clearTimeout(_unsubscribeTimer);
  // Normally the notifier's final NOTIFY ends the subscription; this timer does so when that never
  // comes.
  _unsubscribeTimer = setTimeout(
      [weak] {
        if (auto self = weak.lock()) {
          self->_unsubscribeTimer = 0;
          self->end(SubscriberTerminationCode::unsubscribeTimeout);
        }
      },
      kUnsubscribeTimeoutMs);
}

// Builds a new set of handlers for each SUBSCRIBE. They hold the subscriber weakly, so an open
// request does not keep it alive, and an answer that comes after it is gone has no effect.
std::shared_ptr<EventManager> Subscriber::outcomeHandlers() {
  auto handlers = std::make_shared<EventManager>();
  std::weak_ptr<Subscriber> weak = weak_from_this();
  const auto onResponse = [weak](const std::shared_ptr<IncomingResponse>& response) {
    if (auto self = weak.lock()) self->receiveResponse(response);
  };
  handlers->on<EventOnReceiveResponse>([onResponse](const EventOnReceiveResponse& e) { onResponse(e.response); });
  // Inside the dialog the answers come sorted; they take the same road.
  handlers->on<EventOnSuccessResponse>([onResponse](const EventOnSuccessResponse& e) { onResponse(e.response); });
  handlers->on<EventOnErrorResponse>([onResponse](const EventOnErrorResponse& e) { onResponse(e.response); });
  handlers->on<EventOnDialogError>([weak](const EventOnDialogError&) {
    // 408 or 481: the notifier no longer knows the subscription.
    if (auto self = weak.lock()) self->end(SubscriberTerminationCode::subscribeNonOkResponse);
  });
  handlers->on<EventOnRequestTimeout>([weak](const EventOnRequestTimeout&) {
    if (auto self = weak.lock()) self->end(SubscriberTerminationCode::subscribeResponseTimeout);
  });
  handlers->on<EventOnTransportError>([weak](const EventOnTransportError&) {
    if (auto self = weak.lock()) self->end(SubscriberTerminationCode::subscribeTransportError);
  });
  return handlers;
}

void Subscriber::sendInitialSubscribe(const std::vector<std::string>& headers) {
  // Set before the send, so a subscribe() or terminate() called from within it already sees that
  // the first request is under way.
  _state = SubscriberState::notifyWait;
  OutgoingRequestParams params;
  params.from_tag = _fromTag;
  params.call_id = _callId;
  // A target that is no SIP address leaves the URI empty, and the request refuses it with a TypeError.
  auto request = std::make_shared<OutgoingRequest>(SipMethod::SUBSCRIBE, _ua.normalizeTarget(_target), &_ua,
                                                   params, headers);
  RequestSender::create(_ua, request, outcomeHandlers())->send();
}

void Subscriber::sendSubsequentSubscribe(const std::vector<std::string>& headers) {
  if (_state == SubscriberState::terminated) return;
  if (!_dialog) {
    logger().d(QStringLiteral("enqueue subscribe"));
    // Only the headers are stored; receiveResponse() sends the queue in order once the dialog
    // exists.
    _queue.push_back(headers);
    return;
  }
  // One SUBSCRIBE inside the dialog refreshes or ends the subscription; a second one outside it would make
  // the notifier start another subscription.
  _dialog->sendRequest(SipMethod::SUBSCRIBE, DialogRequestOptions{headers, outcomeHandlers(), std::nullopt});
}

void Subscriber::receiveResponse(const std::shared_ptr<IncomingResponse>& response) {
  if (!response) throw TypeError(QStringLiteral("Incoming response was null"));
  // A response without a status code counts as 0 and is ignored below like a provisional one.
  const int code = response->status_code.value_or(0);
  // Tested before the general failure check, which would otherwise report these two as an ordinary
  // refusal.
  if (code == 401 || code == 407) {
    end(SubscriberTerminationCode::subscribeFailedAuthentication);
    return;
  }
  if (code < 200) return;
  if (code >= 300) {
    end(SubscriberTerminationCode::subscribeNonOkResponse);
    return;
  }
  // A late 2xx after the end must not bring back a dialog nor a refresh.
  if (_state == SubscriberState::terminated) {
    logger().d(QStringLiteral("2xx for an ended subscription ignored"));
    return;
  }
  if (!_dialog) {
    _id = response->call_id;
    // A 2xx from which no dialog can be built ends the subscription, as there would be nothing to
    // refresh or unsubscribe through.
    try {
      _dialog = Dialog::create(*this, response, DialogType::UAC);
    } catch (const std::exception& error) {
      logger().w(QString::fromUtf8(error.what()));
      end(SubscriberTerminationCode::subscribeBadOkResponse);
      return;
    }
    emitLogged(EventAccepted{}, QStringLiteral("accepted"));
    // The queue is emptied before the loop, so it can be added to while the loop runs. After a
    // terminate() made before this answer, its "Expires: 0" request leaves here.
    for (const std::vector<std::string>& headers : std::exchange(_queue, {})) {
      logger().d(QStringLiteral("dequeue subscribe"));
      sendSubsequentSubscribe(headers);
    }
  } else {
    // Taken off the agent while _id still has its old value, then added again below under the new
    // one.
    _ua.destroySubscriber(*this);
    _id = response->call_id;
  }
  _ua.newSubscriber(shared_from_this());

  std::optional<std::string> expires = response->getHeader("expires");
  if (!expires) {
    logger().w(QStringLiteral("response without Expires header"));
    expires = std::to_string(kDefaultExpires);
  }
  const std::optional<std::int64_t> seconds = decimal(*expires);
  // A grant of 0, as after unsubscribing, or text that is no number arms no refresh.
  if (seconds && *seconds > 0) scheduleSubscribe(*seconds);
}

void Subscriber::scheduleSubscribe(std::int64_t seconds) {
  // The moment the lifetime ends, in milliseconds, not the moment of the refresh. A grant of 3600
  // seconds sets it 3600000 ms ahead, while the timer fires after 1800000. receiveNotifyRequest()
  // compares later lifetimes with it.
  _expiresTimestamp = Clock::current().elapsedMs() + seconds * 1000;
  logger().d(QStringLiteral("next SUBSCRIBE will be sent in %1 sec").arg(static_cast<double>(seconds) / 2));
  clearTimeout(_expiresTimer);
  std::weak_ptr<Subscriber> weak = weak_from_this();
  // Half the lifetime, to the millisecond: even a grant of one second leaves a pause before the refresh.
  _expiresTimer = setTimeout(
      [weak] {
        if (auto self = weak.lock()) {
          self->_expiresTimer = 0;
          self->sendSubsequentSubscribe(self->_headers);
        }
      },
      seconds * 500);
}

void Subscriber::receiveNotifyRequest(const std::shared_ptr<IncomingRequest>& request) {
  // The request may end this subscriber's last owner's interest; it lives until the NOTIFY is handled.
  auto keepAlive = shared_from_this();
  if (request->method != SipMethod::NOTIFY) {
    logger().w(QStringLiteral("received non-NOTIFY request"));
    request->reply(405);
    return;
  }
  const std::optional<EventValue> event = eventValue(request->parseHeader("event"));
  if (!event) {
    logger().w(QStringLiteral("missed Event header"));
    request->reply(400);
    end(SubscriberTerminationCode::receiveBadNotify);
    return;
  }
  // The ids must agree as well: both absent, or both present with the same text.
  if (event->name != _eventName || event->id != _eventId) {
    logger().w(QStringLiteral("Event header does not match SUBSCRIBE"));
    request->reply(489);
    end(SubscriberTerminationCode::receiveBadNotify);
    return;
  }
  const std::optional<Value> subscriptionState = request->parseHeader("subscription-state");
  if (!subscriptionState || subscriptionState->kind() != Value::Kind::Data || !subscriptionState->data()->state) {
    logger().w(QStringLiteral("missed Subscription-State header"));
    request->reply(400);
    end(SubscriberTerminationCode::receiveBadNotify);
    return;
  }
  const ParsedData& substate = *subscriptionState->data();
  // Answered before the state is handled, so the notifier has its reply whatever the listeners do
  // or an unknown state leads to.
  request->reply(200);

  const std::optional<SubscriberState> newState = stateFromText(*substate.state);
  if (!newState) {
    // The notifier broke the protocol in this one NOTIFY; the subscription and the agent go on.
    logger().e(QStringLiteral("wrong state value"), qText(*substate.state));
    return;
  }
  // Kept for the checks further down, which report pending or active only on a change: a repeated
  // active emits nothing.
  const SubscriberState prevState = _state;
  // A terminated state is not stored here, since end() returns early when it finds it and would
  // then skip the cleanup and the event.
  if (prevState != SubscriberState::terminated && *newState != SubscriberState::terminated) {
    _state = *newState;
    if (substate.expires && *substate.expires > 0) {
      // The refresh moves only when the notifier's lifetime ends over two seconds before the known
      // one. With 3600 seconds granted at 0, a NOTIFY at second 1 saying 3599 changes nothing,
      // while 600 arms a refresh 300 seconds on. A longer lifetime never delays it.
      const qint64 expiresTimestamp = Clock::current().elapsedMs() + *substate.expires * 1000;
      // Without a refresh armed (the 2xx granted nothing usable) the notifier's lifetime is the only one known.
      if (!_expiresTimestamp ? !_terminated : *_expiresTimestamp - expiresTimestamp > 2000) {
        logger().d(QStringLiteral("update sending re-SUBSCRIBE time"));
        scheduleSubscribe(*substate.expires);
      }
    }
  }
  if (prevState != SubscriberState::pending && *newState == SubscriberState::pending) {
    emitLogged(EventPending{}, QStringLiteral("pending"));
  } else if (prevState != SubscriberState::active && *newState == SubscriberState::active) {
    emitLogged(EventActive{}, QStringLiteral("active"));
  }
  // Comes before end(), so the content of a final NOTIFY reaches the listeners ahead of the
  // terminated event.
  if (!request->body.empty()) {
    EventNotify notify;
    notify.request = request;
    emitLogged(notify, QStringLiteral("notify"));
  }
  if (*newState == SubscriberState::terminated) end(SubscriberTerminationCode::receiveFinalNotify, substate.reason);
}

void Subscriber::end(SubscriberTerminationCode code, std::optional<std::string> reason) {
  // The first cause wins: an unsubscribe timeout or transport error after the final NOTIFY reports
  // nothing more.
  if (_state == SubscriberState::terminated) return;
  // Set before the cleanup and the event, so a listener that calls back into the subscriber finds
  // it ended.
  _state = SubscriberState::terminated;
  clearTimeout(_expiresTimer);
  _expiresTimer = 0;
  clearTimeout(_unsubscribeTimer);
  _unsubscribeTimer = 0;
  if (_dialog) {
    _dialog->terminate();
    // The dialog is kept instead of destroyed, as this can run inside a handler of a request that
    // the dialog sent.
    _endedDialog = std::exchange(_dialog, nullptr);
  }
  EventTerminated event;
  event.terminationCode = static_cast<int>(code);
  if (reason) event.reason = qText(*reason);
  emitLogged(event, QStringLiteral("terminated"), QStringLiteral(" code=") + toString(code));
}

void Subscriber::emitLogged(const EventType& event, const QString& name, const QString& detail) {
  logger().d(QStringLiteral("emit \"%1\"%2").arg(name, detail));
  emit(event);
}

}  // namespace varrow

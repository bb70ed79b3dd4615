/*
 * Drives one registration through REGISTER requests that share a Call-ID and a rising CSeq. Each
 * request gets its own event manager, whose handlers lead back into this object: a final answer
 * either starts the refresh timer and reports success, or goes through the failure path.
 * `_registering` blocks a second REGISTER while one is pending, and `_registered` decides which
 * events the UA emits. `_cseq` has to follow the requests actually sent, including the
 * authenticated repeat made by the request sender, because answers with another number are
 * ignored.
 */
#include "varrow/registrator/registrator.h"

#include "varrow/core/logger.h"
#include "varrow/event_manager/error_cause.h"
#include "varrow/message/grammar.h"
#include "varrow/message/incoming_message.h"
#include "varrow/message/outgoing_request.h"
#include "varrow/request_sender/request_sender.h"
#include "varrow/ua/ua.h"
#include "varrow/uri/name_addr_header.h"
#include "varrow/uri/uri.h"
#include "varrow/utils/sip_constants.h"
#include "varrow/utils/sip_utils.h"

#include <charconv>

namespace varrow {

namespace {

// A whole number of seconds, 0 for anything else.
std::int64_t seconds(const std::optional<std::string>& text) {
  // from_chars does not skip blanks itself, hence the loop below. Missing, unreadable or
  // overflowing text gives 0, which callers turn into their own minimum.
  if (!text) return 0;
  std::int64_t value = 0;
  const char* begin = text->data();
  while (begin != text->data() + text->size() && *begin == ' ') ++begin;
  const auto [end, ec] = std::from_chars(begin, text->data() + text->size(), value);
  return ec == std::errc() ? value : 0;
}

template <class E>
void emitCause(UA& ua, ErrorCause cause) {
  E event;
  event.cause = std::move(cause);
  ua.emit(event);
}

}  // namespace

// The contact text is built in order: the extra URI parameters go in by parsing and rewriting
// `_contact`, and the reg-id and instance parameters are appended afterwards. The UA's contact and
// configuration must therefore be ready before this object is made.
Registrator::Registrator(UA& ua) : _ua(ua) {
  const Settings& config = _ua.configuration();
  _registrar = config.registrar_server_uri;
  _expires = config.register_expires;
  _callId = createRandomToken(22);
  _toUri = config.uri;
  _extraHeaders = config.register_extra_headers.value_or(std::vector<std::string>{});
  _contact = _ua.contact().toString() + ";+sip.ice";
  setExtraContactUriParams(config.register_extra_contact_uri_params.value_or(std::map<std::string, std::string>{}));
  _contact += ";reg-id=1";
  _contact += ";+sip.instance=\"<urn:uuid:" + config.instance_id.value_or("") + ">\"";
}

// Handlers and the timer hold only a weak pointer to `_alive`. It can no longer be locked once the
// members are destroyed, so late events do not touch the dead object.
Registrator::~Registrator() {
  *_alive = false;
  stopTimer();
}

// Adds the parameters to the URI inside the contact, not to the header field. If the text does not
// parse as a contact, it stays as it is. A change shows up with the next REGISTER.
void Registrator::setExtraContactUriParams(const std::map<std::string, std::string>& params) {
  Value parsed = Grammar::parse(_contact, "Contact");
  if (!parsed.isList() || parsed.list().empty()) return;
  const Value* entry = parsed.list().front().at("parsed");
  if (!entry || entry->kind() != Value::Kind::NameAddr) return;
  auto nameAddr = entry->nameAddr();
  for (const auto& [name, value] : params) nameAddr->uri()->setParam(std::string_view(name), std::optional<std::string>(value));
  _contact = nameAddr->toString();
}

// Gives milliseconds from seconds: 600 becomes 595000, 8 becomes 4000, and 0 becomes the floor of
// 500, so that a zero grant does not cause a tight loop of requests.
qint64 Registrator::refreshDelayMs(std::int64_t granted) {
  // A short grant would lapse before the usual "five seconds early" refresh; refresh at half of it instead.
  if (granted < 10) return std::max<qint64>(granted * 500, 500);
  return granted * 1000 - 5000;
}

void Registrator::registerNow() {
  if (_registering) {
    logger().d(QStringLiteral("Register request in progress..."));
    return;
  }
  // Works on a copy, so the Contact and Expires lines of one request do not pile up in the next.
  std::vector<std::string> extra = _extraHeaders;
  extra.push_back("Contact: " + _contact + ";expires=" + std::to_string(_expires) + _extraContactParams);
  extra.push_back("Expires: " + std::to_string(_expires));
  logger().w(qText(_contact));

  _cseq += 1;
  OutgoingRequestParams params;
  params.to_uri = _toUri;
  params.call_id = _callId;
  params.cseq = _cseq;
  auto request = std::make_shared<OutgoingRequest>(SipMethod::REGISTER, _registrar, &_ua, params, extra);

  auto handlers = std::make_shared<EventManager>();
  std::weak_ptr<bool> alive = _alive;
  handlers->on<EventOnRequestTimeout>([this, alive](const EventOnRequestTimeout&) {
    if (alive.lock()) registrationFailure(408, "Request Timeout", "Request Timeout");
  });
  handlers->on<EventOnTransportError>([this, alive](const EventOnTransportError&) {
    if (alive.lock()) registrationFailure(500, "Connection Error", "Connection Error");
  });
  // The sender repeats a challenged request with CSeq plus one. Counting along here lets the
  // answer pass the check in receiveResponse: 5 is challenged, 6 is sent, and 6 is expected.
  handlers->on<EventOnAuthenticated>([this, alive](const EventOnAuthenticated&) {
    if (alive.lock()) _cseq += 1;
  });
  handlers->on<EventOnReceiveResponse>([this, alive](const EventOnReceiveResponse& e) {
    if (alive.lock()) receiveResponse(e.response);
  });
  // Set before the sender is created, because creation can report a transport error at once. That
  // failure clears the flag, and setting it later would leave registration blocked.
  _registering = true;
  // The sender keeps the handlers alive as long as its transaction reports.
  auto sender = RequestSender::create(_ua, request, handlers);
  sender->send();
}

void Registrator::receiveResponse(const std::shared_ptr<IncomingResponse>& response) {
  // Drops answers to superseded requests, for instance one to a REGISTER that an un-REGISTER has
  // since overtaken.
  if (response->cseq != _cseq) return;
  stopTimer();
  const int code = response->status_code.value_or(0);
  if (code < 200) return;
  const std::string reason = response->reason_phrase.value_or("");
  if (code >= 300) {
    if (code == 423) {
      if (!response->hasHeader("min-expires")) {
        logger().d(QStringLiteral("423 response received for REGISTER without Min-Expires"));
        registrationFailure(code, reason, std::string(kSipFailureCode));
        return;
      }
      // Ten seconds is the least accepted: a Min-Expires of 5, or an unreadable one, becomes 10.
      const std::int64_t minimum = std::max<std::int64_t>(seconds(response->getHeader("min-expires")), 10);
      // A registrar that refuses the lifetime it asked for itself would be asked again without end.
      if (minimum == _expires) {
        logger().w(QStringLiteral("423 response received for REGISTER with a Min-Expires equal to the request's"));
        registrationFailure(code, reason, std::string(kSipFailureCode));
        return;
      }
      // With 600 asked for and a Min-Expires of 1800, the repeat asks for 1800, and so do later
      // refreshes. The flag has to be cleared first, or registerNow would return without sending.
      _expires = minimum;
      _registering = false;
      registerNow();
      return;
    }
    registrationFailure(code, reason, std::string(sipErrorCause(code)));
    return;
  }

  _registering = false;
  const std::size_t contacts = response->getHeaders("contact").size();
  if (contacts == 0) {
    logger().d(QStringLiteral("no Contact header in response to REGISTER, response ignored"));
    return;
  }
  // The answer may list contacts of other devices too. Ours is the first one with the same user
  // part; host and parameters are not compared.
  const std::optional<std::string> ourUser = _ua.contact().uri ? _ua.contact().uri->user() : std::nullopt;
  std::shared_ptr<NameAddrHeader> ours;
  for (std::size_t i = 0; i < contacts && !ours; ++i) {
    std::optional<Value> value = response->parseHeader("contact", i);
    if (value && value->kind() == Value::Kind::NameAddr && value->nameAddr()->uri() &&
        value->nameAddr()->uri()->user() == ourUser)
      ours = value->nameAddr();
  }
  if (!ours) {
    logger().d(QStringLiteral("no Contact header pointing to us, response ignored"));
    return;
  }
  // The lifetime on our own contact wins over the Expires header, and the requested value serves
  // when the registrar names neither.
  std::optional<std::string> granted = ours->getParam("expires");
  if (!granted) granted = response->getHeader("expires");
  if (!granted) granted = std::to_string(_expires);
  std::weak_ptr<bool> alive = _alive;
  _refreshTimer = setTimeout(
      [this, alive] {
        if (alive.lock()) onRefresh();
      },
      refreshDelayMs(seconds(granted)));

  // GRUUs arrive quoted; the contact text wants them bare.
  const auto unquote = [](std::string text) {
    std::erase(text, '"');
    return text;
  };
  if (auto gruu = ours->getParam("temp-gruu")) _ua.setContactGruu(false, unquote(*gruu));
  if (auto gruu = ours->getParam("pub-gruu")) _ua.setContactGruu(true, unquote(*gruu));

  // Reported only on the change to registered, so successful refreshes emit nothing.
  if (!_registered) {
    _registered = true;
    emitCause<EventRegistered>(_ua, ErrorCause{code, QStringLiteral("registered"), qText(reason)});
  }
}

// Emits the failure event for each failed attempt, and the unregister event only if a registration
// was lost. A 403 to the first REGISTER gives one event, a 403 to a refresh gives both. `cause` is
// used only in the second.
void Registrator::registrationFailure(int code, const std::string& reason, const std::string& cause) {
  _registering = false;
  emitCause<EventRegistrationFailed>(_ua, ErrorCause{code, qText(std::string(sipErrorCause(code))), qText(reason)});
  if (_registered) {
    _registered = false;
    emitCause<EventUnregister>(_ua, ErrorCause{code, qText(cause), qText(reason)});
  }
}

void Registrator::unregistered(std::optional<int> code, std::optional<std::string> cause, const std::string& reason) {
  _registering = false;
  _registered = false;
  emitCause<EventUnregister>(_ua, ErrorCause{code.value_or(0), qText(cause.value_or("unregistered")), qText(reason)});
}

void Registrator::onRefresh() {
  // The timer has fired, so its id is spent and must not be cleared later.
  _refreshTimer = 0;
  // A listener takes over the decision: no refresh is sent unless it leads to a registerNow call.
  if (_ua.hasListeners<EventRegistrationExpiring>()) {
    _ua.emit(EventRegistrationExpiring{});
    return;
  }
  registerNow();
}

void Registrator::unregister(bool force, std::function<void(bool)> done) {
  if (!done) done = [](bool) {};
  if (!_registered && !force) {
    logger().d(QStringLiteral("already unregistered"));
    done(true);
    return;
  }
  // Cleared before any answer arrives, so a following close() does not send a second un-REGISTER.
  _registered = false;
  stopTimer();
  std::vector<std::string> extra = _extraHeaders;
  // A lifetime of zero asks the registrar to remove this binding.
  extra.push_back("Contact: " + _contact + ";expires=0" + _extraContactParams);
  extra.push_back("Expires: 0");
  extra.push_back("X-Push-Logout: 1");

  _cseq += 1;
  OutgoingRequestParams params;
  params.to_uri = _toUri;
  params.call_id = _callId;
  params.cseq = _cseq;
  auto request = std::make_shared<OutgoingRequest>(SipMethod::REGISTER, _registrar, &_ua, params, extra);

  auto handlers = std::make_shared<EventManager>();
  std::weak_ptr<bool> alive = _alive;
  handlers->on<EventOnRequestTimeout>([this, alive, done](const EventOnRequestTimeout&) {
    if (alive.lock()) unregistered(std::nullopt, "Request Timeout", "");
    // `done` is called even when the registrator is gone, as the caller may be waiting for it.
    done(false);
  });
  handlers->on<EventOnTransportError>([this, alive, done](const EventOnTransportError&) {
    if (alive.lock()) unregistered(std::nullopt, "Connection Error", "");
    done(false);
  });
  handlers->on<EventOnAuthenticated>([this, alive](const EventOnAuthenticated&) {
    if (alive.lock()) _cseq += 1;
  });
  handlers->on<EventOnReceiveResponse>([this, alive, done](const EventOnReceiveResponse& e) {
    const int code = e.response->status_code.value_or(0);
    // Provisional answers are skipped, so `done` waits for the final one. It then gets true for a
    // refusal too, and the cause in the event tells the two apart.
    if (code < 200) return;
    if (alive.lock())
      unregistered(code, code < 300 ? std::nullopt : std::optional<std::string>(sipErrorCause(code)),
                   e.response->reason_phrase.value_or(""));
    done(true);
  });
  RequestSender::create(_ua, request, handlers)->send();
}

void Registrator::close() {
  if (_registered) unregister(false);
}

// Sends nothing, as there is no connection left. Clearing `_registering` lets the next registerNow
// go out even if the old request never got an answer.
void Registrator::onTransportClosed() {
  _registering = false;
  stopTimer();
  if (_registered) {
    _registered = false;
    emitCause<EventUnregister>(_ua, ErrorCause{0, QStringLiteral("unregistered"), QString()});
  }
}

void Registrator::stopTimer() {
  if (_refreshTimer != 0) clearTimeout(_refreshTimer);
  _refreshTimer = 0;
}

}  // namespace varrow

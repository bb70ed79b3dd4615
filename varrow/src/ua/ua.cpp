/*
 * Ties the parts of a SIP user agent together: it owns the tables of transactions, sessions,
 * subscribers and dialogs, and routes traffic between them and the transport. Incoming text is
 * parsed and checked; a response then goes to its client transaction, and a request to a dialog, a
 * subscriber, a session or a listener. Sessions, subscribers, dialogs and transactions enter and
 * leave the tables through the `new...` and `destroy...` methods. Transport events drive the
 * status, which `stop` pins to userClosed until `start` is called again.
 */
#include "varrow/ua/ua.h"

#include "varrow/registrator/registrator.h"
#include "varrow/rtc_session/rtc_session.h"
#include "varrow/subscriber/subscriber.h"

#include "varrow/core/logger.h"
#include "varrow/dialog/dialog.h"
#include "varrow/message/message_parser.h"
#include "varrow/message/sanity_check.h"
#include "varrow/transactions/client_transactions.h"
#include "varrow/transactions/server_transactions.h"
#include "varrow/ua/applicants.h"
#include "varrow/utils/sip_utils.h"
#include "varrow/utils/text_utils.h"

namespace varrow {

QString toString(UAStatus status) {
  // Indexed by the enum's numeric value, so the order here must match the order of UAStatus.
  static const char* const names[] = {"init", "ready", "userClosed", "notReady"};
  return QStringLiteral("UAStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

UA::UA(const Settings& settings) {
  // The settings' secrets (password, ha1) never reach a log line.
  logger().d(QStringLiteral("new() [configuration: uri=%1]")
                 .arg(settings.uri ? QString::fromStdString(settings.uri->toString()) : QStringLiteral("null")));
  try {
    LoadedConfiguration loaded = loadUaConfiguration(settings);
    _configuration = std::move(loaded.configuration);
    _transport = std::move(loaded.transport);
    _contact = std::move(loaded.contact);
  } catch (...) {
    _status = UAStatus::notReady;
    throw;
  }
  // These callbacks hold a plain pointer to the agent, which is why the destructor clears them.
  _transport->onconnecting = [this](VarrowSocketInterface* s, int attempts) { onTransportConnecting(s, attempts); };
  _transport->onconnect = [this](SocketTransport* t) { onTransportConnect(t); };
  _transport->ondisconnect = [this](VarrowSocketInterface* s, const ErrorCause& cause) { onTransportDisconnect(s, cause); };
  _transport->ondata = [this](SocketTransport* t, const QString& data) { onTransportData(t, data); };
  _registrator = std::make_unique<Registrator>(*this);
}

UA::~UA() {
  // Sessions and subscribers take their dialogs along while the dialog map is still there.
  for (const auto& [id, session] : OrderedMap<std::shared_ptr<RTCSession>>(_sessions)) session->detachFromUa();
  _sessions.clear();
  _subscribers.clear();
  // Dialogs that outlive the agent must not reach back into it.
  for (const auto& [key, dialog] : _dialogs) dialog->detachFromUa();
  _dialogs.clear();
  _registrator.reset();
  // The delayed disconnect set up by `stop` captures this agent and must not fire once it is gone.
  clearTimeout(_closeTimer);
  _transport->onconnecting = nullptr;
  _transport->onconnect = nullptr;
  _transport->ondisconnect = nullptr;
  _transport->ondata = nullptr;
}

void UA::start() {
  logger().d(QStringLiteral("start()"));
  _transactions.removeAll();
  switch (_status) {
    case UAStatus::init:
      _transport->connect();
      break;
    case UAStatus::userClosed:
      logger().d(QStringLiteral("restarting UA"));
      // A restart can come while the delayed disconnect of `stop` is pending. With `stop` at 0 ms
      // and `start` at 500 ms, the timer would cut the new connection at 2000 ms, so it is
      // cancelled and the old connection is closed now.
      if (_closeTimer != 0) {
        clearTimeout(_closeTimer);
        _closeTimer = 0;
        _transport->disconnect();
      }
      _status = UAStatus::init;
      _transport->connect();
      break;
    case UAStatus::ready:
      logger().d(QStringLiteral("UA is in READY status, not restarted"));
      break;
    case UAStatus::notReady:
      logger().d(QStringLiteral("ERROR: connection is down, Auto-Recovery system is trying to reconnect"));
      break;
  }
  if (!_dynamicSettings) _dynamicSettings = DynamicSettings{};
  // Read by `onTransportConnect` on each connection, so the choice also holds for reconnects. An
  // unset configuration value means that the agent registers.
  _dynamicSettings->register_ = _configuration.register_.value_or(true);
}

void UA::stop() {
  logger().d(QStringLiteral("stop()"));
  // With the settings gone, a connection that opens later does not trigger a registration.
  _dynamicSettings.reset();
  if (_status == UAStatus::userClosed) {
    logger().d(QStringLiteral("UA already closed"));
    return;
  }
  _registrator->close();
  // Counted before the loop, because terminating sessions can remove them from the table and hide
  // that their final messages may still be on the way.
  const int sessionsAtStop = openSessions();
  // Walks a copy, since `terminate` can lead to `destroyRTCSession`, which erases from the real
  // table. The `contains` test skips sessions that went away while an earlier one was being
  // closed.
  for (const auto& [id, session] : OrderedMap<std::shared_ptr<RTCSession>>(_sessions)) {
    if (!_sessions.contains(id)) continue;
    logger().d(QStringLiteral("closing session ") + QString::fromStdString(id));
    if (session->state() == RtcSessionState::canceled || session->state() == RtcSessionState::terminated) continue;
    // A session that throws is logged and passed over, so the others, the subscriptions and the
    // transport still get closed.
    try {
      session->terminate();
    } catch (const std::exception& error) {
      logger().e(QString::fromUtf8(error.what()), QString::fromUtf8(error.what()));
    }
  }
  for (const auto& [id, subscriber] : OrderedMap<std::shared_ptr<Subscriber>>(_subscribers)) {
    logger().d(QStringLiteral("closing subscription ") + QString::fromStdString(id));
    try {
      subscriber->terminate();
    } catch (const std::exception& error) {
      logger().e(QString::fromUtf8(error.what()), QString::fromUtf8(error.what()));
    }
  }
  _closingApplicants = true;
  for (const auto& applicant : std::set<std::shared_ptr<Applicant>>(_applicants)) {
    try {
      applicant->close();
    } catch (...) {
    }
  }
  // Set before the transport is closed, so that `onTransportDisconnect` sees a wanted close and
  // does not change the status to notReady.
  _status = UAStatus::userClosed;
  // With nothing in progress the connection is closed at once. A single open session or pending
  // transaction delays this by 2000 ms, leaving time for the closing messages and their answers.
  if (_transactions.countTransactions() == 0 && sessionsAtStop == 0) {
    _transport->disconnect();
  } else {
    _closeTimer = setTimeout(
        [this] {
          logger().i(QStringLiteral("Closing connection"));
          _closeTimer = 0;
          _transport->disconnect();
        },
        2000);
  }
}

void UA::registerNow() {
  logger().d(QStringLiteral("register()"));
  if (_dynamicSettings) _dynamicSettings->register_ = true;
  _registrator->registerNow();
}

void UA::unregister(bool force, std::function<void(bool)> done) {
  logger().d(QStringLiteral("unregister()"));
  // Remembered so that the next reconnect does not register again. Before `start` and after `stop`
  // there are no settings to hold the choice, but the registrator is still asked.
  if (_dynamicSettings) _dynamicSettings->register_ = false;
  _registrator->unregister(force, std::move(done));
}

bool UA::isRegistered() const { return _registrator->registered(); }

std::shared_ptr<Subscriber> UA::subscribe(const std::string& target) {
  logger().d(QStringLiteral("subscribe()"));
  return Subscriber::create(*this, target);
}

void UA::newSubscriber(const std::shared_ptr<Subscriber>& subscriber) { _subscribers.set(subscriber->id(), subscriber); }

void UA::destroySubscriber(Subscriber& subscriber) {
  const auto* found = _subscribers.find(subscriber.id());
  // Compares the object as well as the id, so a late teardown of an old subscriber does not remove
  // a newer one stored under the same id.
  if (found && found->get() == &subscriber) _subscribers.erase(subscriber.id());
}

// Looks a subscriber up by Call-ID, which works only as long as a subscriber's `id()` is its
// Call-ID.
std::shared_ptr<Subscriber> UA::findSubscriber(const std::string& callId) const {
  const auto* found = _subscribers.find(callId);
  return found ? *found : nullptr;
}

std::shared_ptr<RTCSession> UA::call(const std::string& target, const SessionOptions& options) {
  logger().d(QStringLiteral("call()"));
  // The new session is not entered in `_sessions` here; that happens when `newRTCSession` is
  // called for it.
  auto session = std::make_shared<RTCSession>(*this);
  session->connect(target, options);
  return session;
}

void UA::terminateSessions(const TerminateOptions& options) {
  logger().d(QStringLiteral("terminateSessions()"));
  for (const auto& [id, session] : OrderedMap<std::shared_ptr<RTCSession>>(_sessions)) {
    if (session->state() == RtcSessionState::canceled || session->state() == RtcSessionState::terminated) continue;
    session->terminate(options);
  }
}

void UA::newRTCSession(const std::shared_ptr<RTCSession>& session, Originator originator,
                       const std::shared_ptr<IncomingRequest>& request) {
  // Stored before the event goes out, so a listener can already find or terminate the session
  // through the agent.
  _sessions.set(session->id(), session);
  EventNewRTCSession event;
  event.session = session;
  event.originator = originator;
  event.request = request;
  emit(event);
}

void UA::destroyRTCSession(RTCSession& session) {
  const auto* found = _sessions.find(session.id());
  if (found && found->get() == &session) _sessions.erase(session.id());
}

// Session ids are the Call-ID followed by one tag, and the caller need not know which. Call-ID
// "abc" with tags "1" and "2" tries "abc1", then "abc2"; a missing tag leaves the bare Call-ID.
std::shared_ptr<RTCSession> UA::findSession(const std::string& callId, const std::optional<std::string>& fromTag,
                                            const std::optional<std::string>& toTag) const {
  if (const auto* found = _sessions.find(callId + fromTag.value_or(""))) return *found;
  if (const auto* found = _sessions.find(callId + toTag.value_or(""))) return *found;
  return nullptr;
}

void UA::setContactFlags(bool anonymous, bool outbound) {
  _contact.anonymous = anonymous;
  _contact.outbound = outbound;
}

std::shared_ptr<URI> UA::normalizeTarget(const std::string& target) const {
  return varrow::normalizeTarget(target, _configuration.hostport_params);
}

void UA::setContactGruu(bool pub, const std::string& gruu) {
  (pub ? _contact.pubGruu : _contact.tempGruu) = gruu;
}

bool UA::isConnected() const { return _transport->status() == TransportStatus::connected; }

bool UA::set(const std::string& parameter, const std::string& value) {
  if (parameter == "password") {
    _configuration.password = value;
  } else if (parameter == "realm") {
    _configuration.realm = value;
  } else if (parameter == "ha1") {
    _configuration.ha1 = value;
    // Drops the plain password, which the new hash replaces as the credential.
    _configuration.password.reset();
  } else if (parameter == "display_name") {
    _configuration.display_name = value;
  } else if (parameter == "uri") {
    auto uri = URI::parse(value);
    // A value that does not parse leaves the old URI in place; `isAddressedToUs` dereferences it
    // without a null test.
    if (!uri) return false;
    _configuration.uri = uri;
  } else {
    logger().e(QStringLiteral("set() | cannot set \"%1\" parameter in runtime").arg(QString::fromStdString(parameter)));
    return false;
  }
  return true;
}

void UA::onTransportConnecting(VarrowSocketInterface*, int) {
  logger().d(QStringLiteral("Transport connecting"));
  emit(EventSocketConnecting{});
}

void UA::onTransportConnect(SocketTransport*) {
  logger().d(QStringLiteral("Transport connected"));
  // A connection that completes after `stop` is neither announced nor used to register.
  if (_status == UAStatus::userClosed) return;
  _status = UAStatus::ready;
  emit(EventSocketConnected{});
  if (_dynamicSettings && _dynamicSettings->register_) _registrator->registerNow();
}

void UA::onTransportDisconnect(VarrowSocketInterface*, const ErrorCause& cause) {
  // `removeAll` empties the table first and hands back its contents, so a transaction that removes
  // itself while handling the error does not disturb this loop.
  for (const auto& transaction : _transactions.removeAll()) transaction->onTransportError();
  EventSocketDisconnected event;
  event.cause = cause;
  emit(event);
  _registrator->onTransportClosed();
  // Tested after the event and the registrator's turn, because a listener may have called `stop`
  // meanwhile; userClosed then has to stay.
  if (_status != UAStatus::userClosed) _status = UAStatus::notReady;
}

void UA::onTransportData(SocketTransport* transport, const QString& data) {
  const std::string text = data.toStdString();
  auto message = parseMessage(text, this);
  if (!message) return;
  auto request = std::dynamic_pointer_cast<IncomingRequest>(message);
  // After `stop` new requests are ignored, but responses still pass, so the transactions that
  // close sessions and registrations can finish.
  if (request && _status == UAStatus::userClosed) return;
  if (!sanityCheck(*message, this, transport)) {
    logger().w(QStringLiteral("Incoming message did not pass sanity test, dumping it: \n\n ") + data);
    return;
  }
  if (request) {
    request->transport = transport;
    receiveRequest(request);
    return;
  }
  auto response = std::static_pointer_cast<IncomingResponse>(message);
  // The method and the Via branch pick the client transaction. A response that matches none is
  // dropped, and so is one naming ACK, a method that gets no responses.
  const std::string branch = response->via_branch.value_or(std::string());
  if (response->method == SipMethod::INVITE) {
    if (auto t = _transactions.getTransaction("InviteClientTransaction", branch))
      std::static_pointer_cast<InviteClientTransaction>(t)->receiveResponse(*response->status_code, response);
  } else if (response->method != SipMethod::ACK) {
    if (auto t = _transactions.getTransaction("NonInviteClientTransaction", branch))
      std::static_pointer_cast<NonInviteClientTransaction>(t)->receiveResponse(*response->status_code, response);
  }
}

// Decides by the user part, not the host: an exact match with the configured or the contact user
// is enough. Other forms are accepted only with a "gr" parameter.
bool UA::isAddressedToUs(const URI& ruri) const {
  const std::optional<std::string>& user = ruri.user();
  if (user == _configuration.uri->user() || user == _contact.uri->user()) return true;
  // A GRUU names this agent by its "gr" parameter; the registrar may hand it back with the address of
  // record's user part in another case, and requests inside our dialogs then come to that form.
  if (!user || !ruri.hasParam("gr")) return false;
  const std::optional<std::string> gr = ruri.getParam("gr");
  const auto sameUser = [&](const std::optional<std::string>& other) {
    return other && toLowerAscii(*user) == toLowerAscii(*other);
  };
  // With instance id "ab12", a "gr" of "urn:uuid:AB12" matches, provided that the user equals the
  // configured one apart from case.
  if (gr && _configuration.instance_id && toLowerAscii(*gr) == toLowerAscii("urn:uuid:" + *_configuration.instance_id) &&
      sameUser(_configuration.uri->user()))
    return true;
  // For the GRUUs handed to `setContactGruu`, "gr" must match exactly and only the user part
  // ignores case. One that is unset or does not parse is skipped.
  for (const std::optional<std::string>& text : {_contact.pubGruu, _contact.tempGruu}) {
    const std::shared_ptr<URI> gruu = text ? URI::parse(*text) : nullptr;
    if (gruu && gruu->hasParam("gr") && gruu->getParam("gr") == gr && sameUser(gruu->user())) return true;
  }
  return false;
}

void UA::receiveRequest(const std::shared_ptr<IncomingRequest>& request) {
  const std::optional<SipMethod> method = request->method;
  const auto& ruri = request->ruri;
  if (!ruri || !isAddressedToUs(*ruri)) {
    logger().d(QStringLiteral("Request-URI does not point to us"));
    // SIP never answers an ACK. The other methods get a stateless reply, since no server
    // transaction has been created at this point.
    if (method != SipMethod::ACK) request->reply_sl(404);
    return;
  }
  if (ruri && ruri->scheme() == "sips") {
    request->reply_sl(416);
    return;
  }
  // Has to run before a transaction is created below; otherwise a request could be matched against
  // its own new transaction. A true result ends the handling here, so the request does not reach
  // the application twice.
  if (checkTransaction(_transactions, request)) return;

  if (method == SipMethod::INVITE) {
    InviteServerTransaction::create(this, _transport.get(), request);
  } else if (method != SipMethod::ACK && method != SipMethod::CANCEL) {
    NonInviteServerTransaction::create(this, _transport.get(), request);
  }

  // OPTIONS and MESSAGE are settled before the To tag is looked at, so they do not reach a dialog
  // even when they carry one. Without a listener, OPTIONS still gets 200 but MESSAGE gets 405.
  if (method == SipMethod::OPTIONS) {
    if (hasListeners<EventNewOptions>()) {
      std::make_shared<Options>(this)->init_incoming(request);
    } else {
      request->reply(200);
    }
    return;
  }
  if (method == SipMethod::MESSAGE) {
    if (hasListeners<EventNewMessage>()) {
      std::make_shared<Message>(this)->init_incoming(request);
    } else {
      request->reply(405);
    }
    return;
  }
  if (method == SipMethod::SUBSCRIBE && !hasListeners<EventOnNewSubscribe>()) {
    request->reply(405);
    return;
  }
  if (method == SipMethod::INVITE && request->to_tag && !hasListeners<EventNewRTCSession>()) {
    request->reply(405);
    return;
  }

  // A To tag marks a request inside a dialog. If the dialog is unknown, a NOTIFY can still reach
  // its subscriber by Call-ID, as it may arrive before the dialog exists; other methods get 481,
  // except ACK.
  if (request->to_tag) {
    if (Dialog* dialog = findDialog(request->call_id, request->from_tag.value_or(""), *request->to_tag)) {
      dialog->receiveRequest(request);
      return;
    }
    if (method == SipMethod::NOTIFY) {
      if (auto subscriber = findSubscriber(request->call_id)) {
        subscriber->receiveRequest(request);
      } else {
        logger().d(QStringLiteral("received NOTIFY request for a non existent subscription"));
        request->reply(481, std::string("Subscription does not exist"));
      }
    } else if (method != SipMethod::ACK) {
      request->reply(481);
    }
    return;
  }

  // An unrecognised method is mapped to GET, which has no case here, and so ends in the default
  // branch with 405.
  switch (method.value_or(SipMethod::GET)) {
    case SipMethod::INVITE:
      if (request->replaces) {
        receiveReplacingInvite(request);
      } else {
        std::make_shared<RTCSession>(*this)->init_incoming(request);
      }
      break;
    case SipMethod::BYE:
      request->reply(481);
      break;
    case SipMethod::CANCEL:
      if (auto session = findSession(request->call_id, request->from_tag, request->to_tag)) {
        session->receiveRequest(request);
      } else {
        logger().d(QStringLiteral("received CANCEL request for a non existent session"));
      }
      break;
    case SipMethod::ACK:
      break;
    case SipMethod::NOTIFY: {
      EventSipEvent event;
      event.request = request;
      emit(event);
      request->reply(200);
      break;
    }
    // No reply is sent here, so a listener has to answer. At least one was registered when the
    // check above let the request through.
    case SipMethod::SUBSCRIBE: {
      EventOnNewSubscribe event;
      event.request = request;
      emit(event);
      break;
    }
    default:
      request->reply(405);
      break;
  }
}

// Finds the dialog named by Replaces and passes the INVITE to the session that owns it. An unknown
// dialog, or one not owned by a session, gives 481; a session that has already ended gives 603.
void UA::receiveReplacingInvite(const std::shared_ptr<IncomingRequest>& request) {
  const ParsedData& replaces = *request->replaces;
  Dialog* dialog = findDialog(replaces.call_id.value_or(""), replaces.to_tag.value_or(""),
                              replaces.from_tag.value_or(""));
  auto* session = dialog ? dynamic_cast<RTCSession*>(&dialog->owner()) : nullptr;
  if (!session) {
    request->reply(481);
  } else if (session->state() == RtcSessionState::canceled || session->state() == RtcSessionState::terminated) {
    request->reply(603);
  } else {
    session->receiveRequest(request);
  }
}

void UA::newTransaction(const std::shared_ptr<TransactionBase>& transaction) {
  // The table is changed before the event here and in `destroyTransaction`, so listeners see the
  // new state.
  _transactions.addTransaction(transaction);
  emit(EventNewTransaction{});
}

void UA::destroyTransaction(TransactionBase& transaction) {
  _transactions.removeTransaction(transaction);
  emit(EventTransactionDestroyed{});
}

// The map holds plain pointers and owns nothing; a dialog must call `destroyDialog` before it goes
// away. Its id text must equal the Call-ID followed by the two tags, as `findDialog` builds it.
void UA::newDialog(Dialog& dialog) { _dialogs[dialog.id().toString()] = &dialog; }

void UA::destroyDialog(Dialog& dialog) {
  auto it = _dialogs.find(dialog.id().toString());
  // Leaves the entry alone if another dialog has since taken the same key.
  if (it != _dialogs.end() && it->second == &dialog) _dialogs.erase(it);
}

// Tries both tag orders, so callers need not know which tag is the local one: "c", "1" and "2"
// look for "c12", then "c21".
Dialog* UA::findDialog(const std::string& callId, const std::string& tagA, const std::string& tagB) const {
  for (const std::string& key : {callId + tagA + tagB, callId + tagB + tagA})
    if (auto it = _dialogs.find(key); it != _dialogs.end()) return it->second;
  return nullptr;
}

void UA::newMessage(const std::shared_ptr<Message>& message, Originator originator,
                    const std::shared_ptr<IncomingRequest>& request) {
  if (_closingApplicants) return;
  // This reference keeps the message alive beyond the event, until its `close` reaches
  // `destroyMessage`.
  _applicants.insert(message);
  EventNewMessage event;
  event.request = request;
  event.originator = originator;
  event.message = message;
  emit(event);
}

void UA::newOptions(const std::shared_ptr<Options>& options, const std::shared_ptr<IncomingRequest>& request) {
  if (_closingApplicants) return;
  _applicants.insert(options);
  EventNewOptions event;
  event.request = request;
  event.options = options;
  emit(event);
}

void UA::destroyMessage(Applicant* applicant) {
  if (_closingApplicants) return;
  std::erase_if(_applicants, [&](const auto& a) { return a.get() == applicant; });
}

bool UA::hasServerTransaction(bool invite, std::string_view branch) const {
  return _transactions.getTransaction(invite ? "InviteServerTransaction" : "NonInviteServerTransaction", branch) != nullptr;
}

std::vector<std::shared_ptr<IncomingRequest>> UA::serverTransactionRequests(bool invite) const {
  std::vector<std::shared_ptr<IncomingRequest>> requests;
  // The type name asked for yields only server transactions, which makes the static cast valid;
  // those without a request are left out.
  for (const auto& t : _transactions.getAll(invite ? "InviteServerTransaction" : "NonInviteServerTransaction"))
    if (auto request = std::static_pointer_cast<ServerTransaction>(t)->request()) requests.push_back(request);
  return requests;
}

}  // namespace varrow

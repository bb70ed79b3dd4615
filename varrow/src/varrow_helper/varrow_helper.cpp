/*
 * Runs one SIP account on a user agent and turns the agent's events into listener calls. `start`
 * builds the agent and `_hookUa` connects its events; a new session then passes through
 * `_newCall`, which stores a `Call` under the session id. From there the handlers made by
 * `_callHandlers` translate session events into a `CallState`, and `_notifyCallState` finds the
 * call, updates it and tells the listeners. Closures that may outlive the helper hold a weak
 * pointer to `_alive` and test it before they touch `this`. An agent must exist before
 * `registerNow`, `subscribe` or `terminateSessions`, which throw otherwise.
 */
#include "varrow/varrow_helper/varrow_helper.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/subscriber/subscriber.h"
#include "varrow/transports/varrow_tcp_socket.h"
#include "varrow/ua/applicants.h"
#include "varrow/ua/ua.h"
#include "varrow/utils/sip_utils.h"

#include <algorithm>

namespace varrow {

namespace {

QString causeText(const std::optional<ErrorCause>& cause) { return cause ? cause->toString() : QStringLiteral("null"); }

// `overrides` written into `base`; maps under the same key are merged key by key.
QVariantMap merged(QVariantMap base, const QVariantMap& overrides) {
  // Walks the overrides only, so keys found just in `base` survive. With base {a: {x: 1, y: 2}}
  // and overrides {a: {y: 3}} the result is {a: {x: 1, y: 3}}. A list or plain value replaces the
  // old one whole, as does a map that meets a non-map.
  for (auto it = overrides.begin(); it != overrides.end(); ++it) {
    if (it.value().typeId() == QMetaType::QVariantMap && base.value(it.key()).typeId() == QMetaType::QVariantMap) {
      base.insert(it.key(), merged(base.value(it.key()).toMap(), it.value().toMap()));
    } else {
      base.insert(it.key(), it.value());
    }
  }
  return base;
}

std::optional<std::string> textOf(const QVariantMap& map, const QString& key) {
  // Keeps "absent" apart from "empty": a key that holds empty text yields an empty string, which
  // still overrides a default, while a missing key leaves it alone.
  if (!map.contains(key)) return std::nullopt;
  return map.value(key).toString().toStdString();
}

}  // namespace

VarrowHelper::VarrowHelper() = default;

// `_alive` is the last member declared and so the first destroyed, before `_calls`, `_retired` and
// `_ua`. Events the agents emit during their own destruction therefore find the weak pointers
// expired and stop there. Keep it last when adding members.
VarrowHelper::~VarrowHelper() {
  *_alive = false;
  // Releases the calls' hold on their sessions while the agents still exist, since `_ua` and
  // `_retired` are destroyed after this body.
  _calls.clear();
}

namespace {

// The conditions must hold together. An agent already closed by the user but with one transaction
// still running counts as open, because destroying it then would cut that exchange short.
bool hasClosed(UA& ua) {
  return ua.status() == UAStatus::userClosed && !ua.isConnected() && ua.openSessions() == 0 && ua.openDialogs() == 0 &&
         ua.openApplicants() == 0 && ua.transactions().countTransactions() == 0;
}

}  // namespace

// Finished agents stay in `_retired` until the next `start`, so this can be lower than
// `retiredAgents()`: with three kept and one finished it gives 2.
std::size_t VarrowHelper::closingAgents() const {
  return static_cast<std::size_t>(std::count_if(_retired.begin(), _retired.end(),
                                                [](const std::unique_ptr<UA>& old) { return !hasClosed(*old); }));
}

void VarrowHelper::start(const UaSettings& uaSettings) {
  logger().d(QStringLiteral("start() ") + uaSettings.toString());
  // Both configuration checks throw before the running agent is touched, so bad settings leave the
  // current connection, calls and stored settings as they were.
  if (!uaSettings.transportType) throw ConfigurationError(QStringLiteral("transportType"));
  std::shared_ptr<VarrowSocketInterface> socket;
  if (*uaSettings.transportType == TransportType::TCP) {
    socket = std::make_shared<VarrowTcpSocket>(QStringLiteral("0.0.0.0"), QStringLiteral("5060"));
  } else {
    // No built-in server: a helper without the SIP server's address must not talk to anyone else.
    if (!uaSettings.webSocketUrl || uaSettings.webSocketUrl->empty())
      throw ConfigurationError(QStringLiteral("webSocketUrl"));
    socket = std::make_shared<VarrowWebSocket>(QString::fromStdString(*uaSettings.webSocketUrl),
                                               uaSettings.webSocketSettings);
  }
  // Replaced agents that have finished closing go now: a lane restarted through a long outage would otherwise
  // keep one more every attempt.
  std::erase_if(_retired, [](const std::unique_ptr<UA>& old) { return hasClosed(*old); });
  if (_ua) {
    logger().w(QStringLiteral("UA instance already exist!, stopping UA and creating a one..."));
    // While `stop` runs, `_ua` is still this agent, so transport and registration events it emits
    // at once reach the listeners. After the move below, the hooks no longer recognise it and drop
    // such events.
    _ua->stop();
    _retired.push_back(std::move(_ua));
  }
  // Kept beyond this method because `buildCallOptions` reads the ICE servers and pool size from it
  // for later calls.
  _uaSettings = uaSettings;

  Settings settings;
  settings.sockets = std::vector<std::shared_ptr<VarrowSocketInterface>>{socket};
  // Zero, a negative number or no value leaves the default of `Settings` in force; 600 would be
  // taken over.
  if (uaSettings.registerExpires && *uaSettings.registerExpires > 0)
    settings.register_expires = *uaSettings.registerExpires;
  settings.register_extra_headers = uaSettings.registerParams.extraHeaders;
  settings.register_extra_contact_uri_params = uaSettings.registerParams.extraContactUriParams;
  if (uaSettings.uri) settings.uri = normalizeTarget(*uaSettings.uri);
  settings.authorization_user = uaSettings.authorizationUser;
  settings.password = uaSettings.password;
  settings.display_name = uaSettings.displayName;
  settings.instance_id = uaSettings.instanceId;
  if (uaSettings.contactUri) settings.contact_uri = normalizeTarget(*uaSettings.contactUri);
  settings.transport_type = uaSettings.transportType;
  settings.dtmf_mode = DtmfMode::INFO;
  settings.session_timers = true;
  settings.ice_gathering_timeout = 500;
  settings.connection_recovery_max_interval = uaSettings.maxReconnectionInterval;
  settings.connection_recovery_min_interval = 2;
  settings.session_timers_refresh_method = uaSettings.sessionTimersRefreshMethodEnum();
  try {
    // The order matters. Hooks go in before the agent starts so that its first events are heard,
    // and `_ua` is set before `start` because the hooks ignore an agent that is not the current
    // one. If the constructor throws, `_ua` stays null, since the previous agent has already been
    // moved out.
    auto ua = std::make_unique<UA>(settings);
    _hookUa(*ua);
    _ua = std::move(ua);
    _ua->start();
  } catch (const std::exception& error) {
    logger().e(QStringLiteral("start() failed: ") + QString::fromUtf8(error.what()));
  }
}

void VarrowHelper::stop() {
  if (!_ua) {
    logger().w(QStringLiteral("ERROR: stop called but not started, call start first."));
    return;
  }
  // The agent stays in `_ua`, so its closing events still reach the listeners and `ua()` still
  // returns it. Only another `start` replaces it.
  _ua->stop();
}

void VarrowHelper::registerNow() {
  if (!_ua) throw InvalidStateError(QStringLiteral("Invalid status: not started"));
  _ua->registerNow();
}

void VarrowHelper::unregister(std::function<void(bool)> done) {
  if (!_ua) {
    logger().e(QStringLiteral("ERROR: unregister called, you must call start first."));
    // Without an agent the callback runs before this method returns, so a caller must be ready for
    // it at once.
    if (done) done(false);
    return;
  }
  _ua->unregister(true, std::move(done));
}

SessionOptions VarrowHelper::buildCallOptions(bool voiceOnly) {
  SessionOptions options;
  // Each set of options gets a fresh handler set, through which an outgoing session reports its
  // states; incoming ones receive theirs in `_newCall`.
  options.eventHandlers = _callHandlers();
  // Works before the first `start` too: with no stored settings the server list is empty and the
  // pool size 0.
  options.pcConfig = QVariantMap{
      {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")},
      {QStringLiteral("iceTransportPolicy"), QStringLiteral("all")},
      {QStringLiteral("iceServers"), _uaSettings ? _uaSettings->iceServers : QVariantList{}},
      {QStringLiteral("tcpCandidatePolicy"), QStringLiteral("enabled")},
      {QStringLiteral("iceCandidatePoolSize"), _uaSettings ? _uaSettings->iceCandidatePoolSize : 0}};
  // A voice call stores a plain false here, a video call a map. That decides how `call` merges a
  // custom "video" map: it replaces the false whole, but is merged key by key into the video
  // defaults.
  const QVariant video =
      voiceOnly ? QVariant(false)
                : QVariant(QVariantMap{{QStringLiteral("mandatory"),
                                        QVariantMap{{QStringLiteral("minWidth"), QStringLiteral("640")},
                                                    {QStringLiteral("minHeight"), QStringLiteral("480")},
                                                    {QStringLiteral("minFrameRate"), QStringLiteral("30")}}},
                                       {QStringLiteral("facingMode"), QStringLiteral("user")},
                                       {QStringLiteral("optional"), QVariantList{}}});
  options.mediaConstraints = QVariantMap{{QStringLiteral("audio"), true}, {QStringLiteral("video"), video}};
  const QVariantMap constraints{{QStringLiteral("mandatory"),
                                 QVariantMap{{QStringLiteral("OfferToReceiveAudio"), true},
                                             {QStringLiteral("OfferToReceiveVideo"), !voiceOnly}}},
                                {QStringLiteral("optional"), QVariantList{}}};
  options.rtcOfferConstraints = constraints;
  options.rtcAnswerConstraints = constraints;
  options.rtcConstraints =
      QVariantMap{{QStringLiteral("mandatory"), QVariantMap{}},
                  {QStringLiteral("optional"), QVariantList{QVariantMap{{QStringLiteral("DtlsSrtpKeyAgreement"), true}}}}};
  options.sessionTimersExpires = 120;
  return options;
}

bool VarrowHelper::call(const std::string& target, bool voiceOnly, const std::vector<std::string>& headers,
                        const QVariantMap& customOptions) {
  // The connection alone decides; an agent that is connected but not registered still places the
  // call.
  if (!_ua || !_ua->isConnected()) {
    logger().e(QStringLiteral("Not connected, you will need to register."));
    return false;
  }
  SessionOptions options = buildCallOptions(voiceOnly);
  // Custom values win over the defaults built above: {"audio": false} turns audio off and keeps
  // the video entry. A value that is no map converts to an empty one and changes nothing. The
  // optional can be dereferenced because `buildCallOptions` sets it in every case.
  if (customOptions.contains(QStringLiteral("mediaConstraints")))
    options.mediaConstraints = merged(*options.mediaConstraints, customOptions.value("mediaConstraints").toMap());
  if (customOptions.contains(QStringLiteral("pcConfig")))
    options.pcConfig = merged(options.pcConfig, customOptions.value(QStringLiteral("pcConfig")).toMap());
  if (auto from = textOf(customOptions, QStringLiteral("from_uri"))) options.from_uri = from;
  if (auto name = textOf(customOptions, QStringLiteral("from_display_name"))) options.from_display_name = name;
  if (customOptions.contains(QStringLiteral("anonymous")))
    options.anonymous = customOptions.value(QStringLiteral("anonymous")).toBool();
  if (customOptions.contains(QStringLiteral("sessionTimersExpires")))
    options.sessionTimersExpires = customOptions.value(QStringLiteral("sessionTimersExpires")).toLongLong();
  options.extraHeaders.insert(options.extraHeaders.end(), headers.begin(), headers.end());
  // The session is not returned here. The agent announces it through `EventNewRTCSession`, and
  // `_newCall` makes the `Call` from that, so true means only that the agent took the request.
  _ua->call(target, options);
  return true;
}

std::shared_ptr<Subscriber> VarrowHelper::subscribe(const std::string& target) {
  if (!_ua) throw InvalidStateError(QStringLiteral("Invalid status: not started"));
  auto subscriber = _ua->subscribe(target);
  std::weak_ptr<bool> alive = _alive;
  // Attached before the request goes out, so that the first NOTIFY is not missed. The caller
  // shares ownership of the subscriber and may keep it longer than the helper, hence the `alive`
  // test. Unlike the transport hooks, this one does not compare agents, so a subscription made on
  // a replaced agent still reports.
  subscriber->on<EventNotify>([this, alive](const EventNotify& e) {
    if (alive.expired()) return;
    _forEachListener([&](VarrowHelperListener& l) { l.onNewNotify(Notify{e.request}); });
  });
  subscriber->subscribe();
  return subscriber;
}

// The pointer is borrowed from `_calls` and is good only while the entry exists; the failed and
// ended handlers erase it. Look the call up again rather than storing the pointer.
Call* VarrowHelper::findCall(const std::string& sessionId) {
  auto it = _calls.find(sessionId);
  return it == _calls.end() ? nullptr : it->second.get();
}

bool VarrowHelper::hasCallOfDialog(const std::string& sipCallId) const {
  // An empty text is a prefix of every session id and would match whatever call exists. Otherwise
  // "abc" matches the session id "abc42", while an id shorter than the Call-ID never matches.
  if (sipCallId.empty()) return false;
  return std::any_of(_calls.begin(), _calls.end(),
                     [&](const auto& entry) { return entry.first.compare(0, sipCallId.size(), sipCallId) == 0; });
}

void VarrowHelper::terminateSessions(const TerminateOptions& options) {
  if (!_ua) throw InvalidStateError(QStringLiteral("Invalid status: not started"));
  _ua->terminateSessions(options);
}

void VarrowHelper::closeSocketForNetworkChange() {
  if (!_ua || !_ua->transport().socket()) return;
  _ua->transport().socket()->disconnect();
}

bool VarrowHelper::connected() const { return _ua && _ua->isConnected(); }
bool VarrowHelper::registered() const { return _ua && _ua->isRegistered(); }

// Adding the same listener twice has no effect, so it is told once per notice. The helper does not
// own listeners: one must be removed before it is destroyed.
void VarrowHelper::addVarrowHelperListener(VarrowHelperListener* listener) {
  if (std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end()) _listeners.push_back(listener);
}

void VarrowHelper::removeVarrowHelperListener(VarrowHelperListener* listener) {
  _listeners.erase(std::remove(_listeners.begin(), _listeners.end(), listener), _listeners.end());
}

// Because the loop runs over a copy, a listener removed by an earlier one is still called in this
// round and must stay alive until it ends. The template is defined in this source file, so other
// source files cannot use it.
template <class F>
void VarrowHelper::_forEachListener(F&& notify) {
  // A listener added or removed meanwhile counts from the next notice.
  const std::vector<VarrowHelperListener*> listeners = _listeners;
  for (VarrowHelperListener* listener : listeners) notify(*listener);
}

void VarrowHelper::_hookUa(UA& ua) {
  std::weak_ptr<bool> alive = _alive;
  // A replaced agent's connection is no longer the account's: its late "disconnected" or "unregistered" would
  // tell the listeners the opposite of what the current agent reports.
  const UA* self = &ua;
  // `self` is only compared, never dereferenced, so a late event does no harm once the agent has
  // been replaced.
  const auto transport = [this, alive, self](TransportStateEnum state) {
    if (alive.expired() || _ua.get() != self) return;
    _forEachListener([&](VarrowHelperListener& l) { l.transportStateChanged(TransportState{state}); });
  };
  const auto registration = [this, alive, self](RegistrationStateEnum state, const std::optional<ErrorCause>& cause) {
    if (alive.expired() || _ua.get() != self) return;
    _forEachListener([&](VarrowHelperListener& l) { l.registrationStateChanged(RegistrationState{state, cause}); });
  };
  ua.on<EventSocketConnecting>([transport](const EventSocketConnecting&) {
    logger().d(QStringLiteral("connecting => EventSocketConnecting"));
    transport(TransportStateEnum::CONNECTING);
  });
  ua.on<EventSocketConnected>([transport](const EventSocketConnected&) {
    logger().d(QStringLiteral("connected => EventSocketConnected"));
    transport(TransportStateEnum::CONNECTED);
  });
  ua.on<EventSocketDisconnected>([transport](const EventSocketDisconnected& e) {
    logger().d(QStringLiteral("disconnected => ") + causeText(e.cause));
    transport(TransportStateEnum::DISCONNECTED);
  });
  ua.on<EventRegistered>([registration](const EventRegistered& e) {
    logger().d(QStringLiteral("registered => ") + causeText(e.cause));
    registration(RegistrationStateEnum::REGISTERED, e.cause);
  });
  ua.on<EventUnregister>([registration](const EventUnregister& e) {
    logger().d(QStringLiteral("unregistered => ") + causeText(e.cause));
    registration(RegistrationStateEnum::UNREGISTERED, e.cause);
  });
  ua.on<EventRegistrationFailed>([registration](const EventRegistrationFailed& e) {
    logger().d(QStringLiteral("registrationFailed => ") + causeText(e.cause));
    registration(RegistrationStateEnum::REGISTRATION_FAILED, e.cause);
  });
  // Does not ask whether the agent is still the current one, unlike the transport and registration
  // hooks: sessions and messages of a replaced agent are passed on while it closes.
  ua.on<EventNewRTCSession>([this, alive](const EventNewRTCSession& e) {
    logger().d(QStringLiteral("newRTCSession => EventNewRTCSession"));
    if (!alive.expired() && e.session) _newCall(e.session);
  });
  ua.on<EventNewMessage>([this, alive](const EventNewMessage& e) {
    logger().d(QStringLiteral("newMessage => EventNewMessage"));
    // Messages sent from this side raise the same event; only those from the remote party are
    // passed on.
    if (alive.expired() || e.originator != Originator::remote) return;
    _forEachListener([&](VarrowHelperListener& l) { l.onNewMessage(SIPMessageRequest{e.request, e.message}); });
  });
}

void VarrowHelper::_newCall(const std::shared_ptr<RTCSession>& session) {
  // Outgoing sessions already carry these handlers through `buildCallOptions`; adding them again
  // would report each state twice.
  if (session->direction() == Direction::incoming) session->addAllEventHandlers(*_callHandlers());
  const auto call = std::make_shared<Call>(session->id(), session);
  // Stored before the listeners are told, so that `findCall` works inside their callback and a
  // state raised there, such as a rejection, finds its call. `setState` is not needed, as a new
  // `Call` already begins in CALL_INITIATION.
  _calls[session->id()] = call;
  CallState state;
  state.state = CallStateEnum::CALL_INITIATION;
  _forEachListener([&](VarrowHelperListener& l) { l.callStateChanged(*call, state); });
}

std::shared_ptr<EventManager> VarrowHelper::_callHandlers() {
  auto handlers = std::make_shared<EventManager>();
  std::weak_ptr<bool> alive = _alive;
  const auto report = [this, alive](const RTCSession* session, CallState state) {
    if (!alive.expired()) _notifyCallState(session, state);
  };
  // Makes a handler for events that carry nothing beyond their session. The handler keeps the
  // `text` pointer, not a copy, so pass string literals.
  const auto simple = [report](CallStateEnum value, const char* text) {
    return [report, value, text](const CallEvent& e) {
      logger().d(QString::fromLatin1(text));
      CallState state;
      state.state = value;
      report(e.session.get(), state);
    };
  };
  handlers->on<EventCallConnecting>(simple(CallStateEnum::CONNECTING, "call connecting"));
  handlers->on<EventCallProgress>([report](const EventCallProgress& e) {
    logger().d(QStringLiteral("call is in progress"));
    report(e.session.get(), CallState{CallStateEnum::PROGRESS, nullptr, e.cause, e.originator, nullptr});
  });
  handlers->on<EventCallFailed>([this, report, alive](const EventCallFailed& e) {
    logger().d(QStringLiteral("call failed with cause: ") + causeText(e.cause));
    // Report first, erase second: `_notifyCallState` looks the call up in `_calls` and would drop
    // the notice if the entry were gone. `alive` is tested again afterwards because a listener may
    // have destroyed the helper during the report.
    report(e.session.get(), CallState{CallStateEnum::FAILED, nullptr, e.cause, e.originator, nullptr});
    if (!alive.expired() && e.session) _calls.erase(e.session->id());
  });
  handlers->on<EventCallEnded>([this, report, alive](const EventCallEnded& e) {
    logger().d(QStringLiteral("call ended with cause: ") + causeText(e.cause));
    // Same order as for a failed call, with the request passed along too. Once the entry is
    // erased, later events of this session are logged as not found and go no further.
    report(e.session.get(), CallState{CallStateEnum::ENDED, e.request, e.cause, e.originator, nullptr});
    if (!alive.expired() && e.session) _calls.erase(e.session->id());
  });
  handlers->on<EventCallAccepted>(simple(CallStateEnum::ACCEPTED, "call accepted"));
  handlers->on<EventCallConfirmed>(simple(CallStateEnum::CONFIRMED, "call confirmed"));
  handlers->on<EventCallHold>([report](const EventCallHold& e) {
    logger().d(QStringLiteral("call hold"));
    report(e.session.get(), CallState{CallStateEnum::HOLD, nullptr, std::nullopt, e.originator, nullptr});
  });
  handlers->on<EventCallUnhold>(simple(CallStateEnum::UNHOLD, "call unhold"));
  handlers->on<EventCallMuted>(simple(CallStateEnum::MUTED, "call muted"));
  handlers->on<EventCallUnmuted>(simple(CallStateEnum::UNMUTED, "call unmuted"));
  handlers->on<EventStream>([report](const EventStream& e) {
    // Reported a moment later, after the states the same step emits; a call that ended meanwhile is gone.
    const std::weak_ptr<RTCSession> session = e.session;
    // The raw pointer is used only after the weak one proves the session still exists, so the
    // timer does not keep a finished session alive. The id is copied as text for the log line
    // written when the session is gone. If the session lives on but its call was erased,
    // `_notifyCallState` drops the report.
    const RTCSession* key = e.session.get();
    const std::string id = e.session ? e.session->id() : std::string();
    const CallState state{CallStateEnum::STREAM, nullptr, std::nullopt, e.originator, e.stream};
    setTimeout([report, session, key, id, state] {
      if (session.expired()) {
        logger().e(QStringLiteral("Call %1 not found!").arg(QString::fromStdString(id)));
        return;
      }
      report(key, state);
    }, kStreamReportDelayMs);
  });
  handlers->on<EventReInvite>([this, alive](const EventReInvite& e) {
    logger().d(QStringLiteral("Reinvite received in helper, notifying listeners"));
    if (alive.expired()) return;
    // Goes straight to the listeners: the notice names no call and leaves the call's state
    // unchanged. Nothing is accepted here; that is left to whoever invokes the callback.
    const ReInvite notice{e.video, e.audio, e.accept};
    _forEachListener([&](VarrowHelperListener& l) { l.onNewReinvite(notice); });
  });
  handlers->on<EventCallRefer>([this, report, alive](const EventCallRefer& e) {
    logger().d(QStringLiteral("Refer received, Transfer current call to => ") + e.target);
    CallState state;
    state.state = CallStateEnum::REFER;
    // Listeners hear of the transfer before it is accepted, but their callback returns nothing and
    // so cannot refuse it. The new session is voice only, even if the present call has video.
    // Without an accept function only the REFER state is reported.
    report(e.session.get(), state);
    if (alive.expired() || !e.accept) return;
    e.accept([](RTCSession&) { logger().d(QStringLiteral("session initialized.")); }, buildCallOptions(true));
  });
  return handlers;
}

void VarrowHelper::_notifyCallState(const RTCSession* session, const CallState& state) {
  // A null session becomes the empty id and normally ends in the "not found" branch below, so
  // callers need not check it.
  const std::string id = session ? session->id() : std::string();
  const auto found = _calls.find(id);
  if (found == _calls.end()) {
    logger().e(QStringLiteral("Call %1 not found!").arg(QString::fromStdString(id)));
    return;
  }
  const std::shared_ptr<Call> call = found->second;
  // Set before the listeners run, so `call.state()` agrees with the notice they receive. If a
  // listener makes the call change state at once, the listeners after it hear the newer state
  // first and this one second.
  call->setState(state.state);
  _forEachListener([&](VarrowHelperListener& l) { l.callStateChanged(*call, state); });
}

}  // namespace varrow

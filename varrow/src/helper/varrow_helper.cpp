/*
 * Runs one SIP user agent for an account and reports its transport and registration changes to
 * listeners. start() turns the engine's record into Settings, builds the agent, wires its events
 * to the two notify methods and starts it. The other calls work on the agent held in _ua and check
 * first that there is one. A further start() moves the former agent to _retired instead of
 * destroying it at once. unregister() suspends its coroutine until the answer comes back through
 * the event loop.
 */
#include "varrow/helper/varrow_helper.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/registrator/registrator.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <coroutine>

namespace varrow {
namespace {

// The answer of the registrar's un-REGISTER, handed to the waiting coroutine from the event loop so the
// registrator finishes its own work first.
struct UnregisterAwaiter {
  // Shared by the awaiter and the callback, so the callback can still read done after the awaiter
  // is gone.
  struct State {
    bool done = false;
    bool result = false;
    std::coroutine_handle<> waiter;
  };
  UA& ua;
  std::shared_ptr<State> state = std::make_shared<State>();

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    // Stored before the request goes out, since the callback may run inside ua.unregister() and
    // needs the handle.
    state->waiter = handle;
    auto shared = state;
    ua.unregister(true, [shared](bool answered) {
      // Drops a repeated answer: a coroutine must not be resumed twice for one suspension.
      if (shared->done) return;
      shared->done = true;
      shared->result = answered;
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [shared] { shared->waiter.resume(); }, Qt::QueuedConnection);
    });
  }
  bool await_resume() const noexcept { return state->result; }
};

// Throws TypeError unless the transport is WS and a URL is given. Optional fields left out keep
// what Settings starts with.
Settings uaSettingsToSettings(const UaSettings& s) {
  if (!s.transportType) throw TypeError(QStringLiteral("Invalid argument: transportType must be given"));
  Settings settings;
  // Puts an empty vector in place first, so that the push_back below has one to add to.
  settings.sockets = std::vector<std::shared_ptr<VarrowSocketInterface>>{};
  if (*s.transportType == TransportType::WS) {
    if (!s.webSocketUrl || s.webSocketUrl->isEmpty())
      throw TypeError(QStringLiteral("Invalid argument: no WebSocket URL of the SIP server"));
    settings.sockets->push_back(std::make_shared<VarrowWebSocket>(*s.webSocketUrl, s.webSocketSettings));
  } else {
    throw TypeError(QStringLiteral("Invalid argument: only the WebSocket transport is served"));
  }
  // Zero and negative values count as not given: 300 is taken over, 0 leaves the default.
  if (s.registerExpires && *s.registerExpires > 0) settings.register_expires = *s.registerExpires;
  if (!s.registerParams.extraHeaders.empty()) settings.register_extra_headers = s.registerParams.extraHeaders;
  if (!s.registerParams.extraContactUriParams.empty())
    settings.register_extra_contact_uri_params = s.registerParams.extraContactUriParams;
  if (s.uri) settings.uri = URI::parse(*s.uri);
  if (s.contactUri) settings.contact_uri = URI::parse(*s.contactUri);
  settings.authorization_user = s.authorizationUser;
  settings.password = s.password;
  settings.display_name = s.displayName;
  settings.instance_id = s.instanceId;
  settings.transport_type = s.transportType;
  settings.connection_recovery_max_interval = s.maxReconnectionInterval;
  settings.connection_recovery_min_interval = 2;
  settings.dtmf_mode = DtmfMode::INFO;
  settings.session_timers = true;
  settings.ice_gathering_timeout = 500;
  settings.user_agent = "varrow v0.5.3";
  return settings;
}

QString causeText(const std::optional<ErrorCause>& cause) {
  return cause ? cause->toString() : QStringLiteral("null");
}

}  // namespace

// The failed state breaks out to the last return, which gives every path a result without a
// default label.
QString toString(RegistrationStateEnum state) {
  switch (state) {
    case RegistrationStateEnum::NONE:
      return QStringLiteral("RegistrationStateEnum.NONE");
    case RegistrationStateEnum::REGISTERED:
      return QStringLiteral("RegistrationStateEnum.REGISTERED");
    case RegistrationStateEnum::UNREGISTERED:
      return QStringLiteral("RegistrationStateEnum.UNREGISTERED");
    case RegistrationStateEnum::REGISTRATION_FAILED:
      break;
  }
  return QStringLiteral("RegistrationStateEnum.REGISTRATION_FAILED");
}

QString toString(TransportStateEnum state) {
  switch (state) {
    case TransportStateEnum::CONNECTING:
      return QStringLiteral("TransportStateEnum.CONNECTING");
    case TransportStateEnum::CONNECTED:
      return QStringLiteral("TransportStateEnum.CONNECTED");
    case TransportStateEnum::DISCONNECTED:
      break;
  }
  return QStringLiteral("TransportStateEnum.DISCONNECTED");
}

VarrowHelper::VarrowHelper() = default;
VarrowHelper::~VarrowHelper() = default;

QCoro::Task<> VarrowHelper::start(UaSettings uaSettings) {
  if (_ua) {
    logger().w(QStringLiteral("UA instance already exist!, stopping UA and creating a one..."));
    _ua->stop();
    // Agents whose transport has gone quiet have nothing more to say.
    std::erase_if(_retired, [](const std::unique_ptr<UA>& ua) { return !ua->isConnected(); });
    // Added after the purge, so the agent stopped just now is kept until a later start() even if
    // it already reads as disconnected.
    _retired.push_back(std::move(_ua));
  }
  // Outside the try: unusable settings throw to whoever awaits start(), and by then a former agent
  // is already stopped and retired.
  const Settings settings = uaSettingsToSettings(uaSettings);
  try {
    // Kept in a local until its handlers are attached, so a throw before the move leaves _ua null.
    auto ua = std::make_unique<UA>(settings);
    ua->on<EventSocketConnecting>([this](const EventSocketConnecting& e) {
      logger().d(QStringLiteral("connecting => ") + e.typeName());
      notifyTransportState({TransportStateEnum::CONNECTING});
    });
    ua->on<EventSocketConnected>([this](const EventSocketConnected& e) {
      logger().d(QStringLiteral("connected => ") + e.typeName());
      notifyTransportState({TransportStateEnum::CONNECTED});
    });
    ua->on<EventSocketDisconnected>([this](const EventSocketDisconnected& e) {
      logger().d(QStringLiteral("disconnected => ") + causeText(e.cause));
      notifyTransportState({TransportStateEnum::DISCONNECTED});
    });
    ua->on<EventRegistered>([this](const EventRegistered& e) {
      logger().d(QStringLiteral("registered => ") + causeText(e.cause));
      notifyRegistrationState({RegistrationStateEnum::REGISTERED, e.cause});
    });
    ua->on<EventUnregister>([this](const EventUnregister& e) {
      logger().d(QStringLiteral("unregistered => ") + causeText(e.cause));
      notifyRegistrationState({RegistrationStateEnum::UNREGISTERED, e.cause});
    });
    ua->on<EventRegistrationFailed>([this](const EventRegistrationFailed& e) {
      logger().d(QStringLiteral("registrationFailed => ") + causeText(e.cause));
      notifyRegistrationState({RegistrationStateEnum::REGISTRATION_FAILED, e.cause});
    });
    // Stored before start(), so a listener called during start() already finds the agent through
    // connected() or registerNow().
    _ua = std::move(ua);
    _ua->start();
  } catch (const std::exception& e) {
    // The exception ends here and the task completes normally; the caller learns of the failure
    // from the log or the state queries.
    logger().e(QStringLiteral("Failed to create the user agent: ") + QString::fromUtf8(e.what()),
               QString::fromUtf8(e.what()));
  }
  co_return;
}

// The agent stays in _ua after stopping, so the state queries still ask it and the next start()
// retires it.
QCoro::Task<> VarrowHelper::stop() {
  if (!_ua) {
    logger().w(QStringLiteral("ERROR: stop called but not started, call start first."));
    co_return;
  }
  _ua->stop();
  co_return;
}

void VarrowHelper::registerNow() {
  if (!_ua) return;
  // A REGISTER written to a transport that is still connecting only fails; the agent registers by itself
  // as soon as its transport connects.
  if (!_ua->isConnected()) {
    logger().d(QStringLiteral("register() deferred until the transport connects"));
    return;
  }
  _ua->registerNow();
}

// False means either that no agent exists or that the agent's callback reported false.
QCoro::Task<bool> VarrowHelper::unregister() {
  if (!_ua) {
    logger().e(QStringLiteral("ERROR: unregister called, you must call start first."));
    co_return false;
  }
  co_return co_await UnregisterAwaiter{*_ua};
}

bool VarrowHelper::connected() const { return _ua && _ua->isConnected(); }
bool VarrowHelper::registered() const { return _ua && _ua->isRegistered(); }

// The pointer is not owned, so a listener must be removed before it is destroyed. Adding it twice
// has no effect, which keeps it to one call per event.
void VarrowHelper::addVarrowHelperListener(VarrowHelperListener* listener) {
  if (std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end()) _listeners.push_back(listener);
}

void VarrowHelper::removeVarrowHelperListener(VarrowHelperListener* listener) { std::erase(_listeners, listener); }

// A listener removed by an earlier one during the same dispatch may be gone already.
bool VarrowHelper::isListening(VarrowHelperListener* listener) const {
  // Compares addresses without touching the listener, so asking about a destroyed one does no
  // harm.
  return std::find(_listeners.begin(), _listeners.end(), listener) != _listeners.end();
}

void VarrowHelper::notifyRegistrationState(const RegistrationState& state) {
  // Works on a copy because a callback may add or remove listeners, which would invalidate
  // iterators into _listeners. With A, B and C listed, if A removes B and adds D, then B is
  // skipped, C is called and D waits for the next event.
  const auto listeners = _listeners;
  for (auto* listener : listeners)
    if (isListening(listener)) listener->registrationStateChanged(state);
}

void VarrowHelper::notifyTransportState(const TransportState& state) {
  // Same copy and recheck as for the registration state, as these callbacks may change the list
  // too.
  const auto listeners = _listeners;
  for (auto* listener : listeners)
    if (isListening(listener)) listener->transportStateChanged(state);
}

}  // namespace varrow

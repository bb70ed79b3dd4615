/*
 * Names the session's states, announces the session to its agent and emits the connecting,
 * progress, accepted and confirmed events. The session's parts reach these methods through their
 * Host interfaces. Call events are built by _callEvent, which puts a shared pointer to the session
 * into them. The session must therefore be owned by a shared_ptr before it announces or emits
 * them, which rules out the constructor.
 */
#include "varrow/rtc_session/rtc_session.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/message/incoming_message.h"
#include "varrow/ua/ua.h"

#include <utility>

namespace varrow {

namespace {

// Indexed by the enum's numeric value, so the order must match RtcSessionState and a new state
// needs its name at the same place.
constexpr const char* kStateNames[] = {"none",          "inviteSent", "provisionalResponse", "inviteReceived",
                                       "waitingForAnswer", "answered",  "waitingForAck",       "canceled",
                                       "terminated",    "confirmed"};

}  // namespace

QString stateName(RtcSessionState state) { return QLatin1String(kStateNames[static_cast<int>(state)]); }

QString toString(RtcSessionState state) { return QStringLiteral("RtcSessionState.") + stateName(state); }

RTCSession::RTCSession(UA& ua) : _ua(ua), _sessionTimer(*this, ua.configuration().session_timers_refresh_method) {
  logger().d(QStringLiteral("new"));
}

RTCSession::~RTCSession() = default;

void RTCSession::emitLogged(const EventType& event, const QString& name) {
  logger().d(QStringLiteral("emit \"%1\"").arg(name));
  emit(event);
}

bool RTCSession::createDialog(const std::shared_ptr<IncomingMessage>& message, DialogType type, bool early) {
  // An early dialog leaves the tags alone; they are taken from the message that makes the final
  // one, before the dialog is created and whether or not that succeeds.
  if (!early) {
    _fromTag = message->from_tag.value_or("");
    _toTag = message->to_tag.value_or("");
  }
  return _dialogs.create(message, type, early);
}

void RTCSession::announce(Originator originator, const std::shared_ptr<IncomingRequest>& request) {
  logger().d(QStringLiteral("newRTCSession()"));
  _ua.newRTCSession(shared_from_this(), originator, request);
}

void RTCSession::emitConnecting() {
  logger().d(QStringLiteral("session connecting"));
  emitLogged(_callEvent<EventCallConnecting>(), QStringLiteral("connecting"));
}

void RTCSession::emitProgress(Originator originator, const std::shared_ptr<IncomingResponse>& response,
                              std::optional<int> statusCode) {
  logger().d(QStringLiteral("session progress"));
  auto event = _callEvent<EventCallProgress>();
  event.originator = originator;
  event.response = response;
  event.cause = ErrorCause{statusCode, {}, {}};
  emitLogged(event, QStringLiteral("progress"));
}

void RTCSession::emitAccepted(const std::shared_ptr<IncomingResponse>& response) {
  logger().d(QStringLiteral("session accepted"));
  auto event = _callEvent<EventCallAccepted>();
  event.response = response;
  emitLogged(event, QStringLiteral("accepted"));
}

void RTCSession::confirmCall() {
  // Emits once per session; the flag is set before the event, so a listener that leads back here
  // does not emit it twice.
  if (_confirmedSeen) return;
  logger().d(QStringLiteral("session confirmed"));
  _confirmedSeen = true;
  emitLogged(_callEvent<EventCallConfirmed>(), QStringLiteral("confirmed"));
}

}  // namespace varrow

/*
 * Turns the engine's current offer and call state into one snapshot, read afresh on each call with
 * nothing kept between calls. The offer decides first: ringing beside an established call gives
 * the active form with a waiting caller, ringing otherwise gives the incoming form, and with no
 * offer the running call is shown, or the hidden snapshot when there is none. The helpers tidy
 * numbers, decide whether a number adds anything to the name, and scale the microphone level.
 */
#include "presentation/desktop/call_bubble/call_bubble_derivation.h"

#include "presentation/screens/call/call_screen_rules.h"

#include <algorithm>
#include <cmath>

namespace tolvane {
namespace {

std::optional<QString> trimmed(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->trimmed();
}

// Hides a number that would only repeat the name: a caller known as "5550" with number "5550" gets
// one line, not two. Callers pass the trimmed number, so stray spaces don't defeat the comparison.
bool showsNumber(const std::optional<QString>& number, const QString& displayName) {
  return number && !number->isEmpty() && *number != displayName;
}

// Scales 0..1 to a whole percent: 0.426 gives 43, 1.7 is held at 100. A NaN or infinite level is
// turned away first, since rounding it has no defined result.
int micPercent(const AppCallState& state, double level) {
  if (state.isMuted || state.isOnHold || !std::isfinite(level)) return 0;
  return static_cast<int>(std::clamp<long>(std::lround(level * 100.0), 0, 100));
}

}  // namespace

QString callBubbleStatusText(const AppCallState& state) {
  switch (state.status) {
    case CallStatus::Established: {
      // A negative duration counts as 0 and shows "00:00"; 3725 seconds show as "62:05".
      const qint64 seconds = std::max<qint64>(state.durationSeconds, 0);
      return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    case CallStatus::Ringing:
      return state.isOutgoing() ? QStringLiteral("Ringing...") : QStringLiteral("Incoming call");
    default: {
      const QString text = label(state.status);
      return text.isEmpty() ? QStringLiteral("Calling...") : text;
    }
  }
}

CallBubbleSnapshot deriveCallBubbleSnapshot(const CallEngine& engine, int networkBars) {
  const IncomingCallOffer& offer = engine.incoming().value();
  const AppCallState& state = engine.callState().value();
  const bool ringing = offer.isIncomingCall;
  const bool callWaiting = ringing && state.status == CallStatus::Established && state.transferType == TransferType::None;
  // The lane keeps its last call object after the end: with the state ended or failed it is no call present,
  // or the bubble would stay up showing "Call Ended" until the next call.
  const bool over = state.status == CallStatus::Ended || state.status == CallStatus::Failed;
  // While an offer rings, only the waiting case counts as a call present; the engine and status
  // tests apply only without an offer.
  const bool callPresent =
      callWaiting ||
      (!ringing && ((engine.hasActiveSipCall() && !over) || state.status == CallStatus::Connecting ||
                    state.status == CallStatus::Ringing || state.status == CallStatus::Established));
  if (!ringing && !callPresent) return CallBubbleSnapshot::hidden();

  CallBubbleSnapshot s;
  s.visible = true;
  s.networkQualityBars = std::clamp(networkBars, 0, 3);
  // Returns early, so the fields of a running call, such as mute and duration, keep their defaults
  // in the incoming form.
  if (ringing && !callWaiting) {
    s.incoming = true;
    s.number = trimmed(offer.callerNumber);
    s.displayName = offer.callerDisplay;
    s.showNumber = showsNumber(s.number, s.displayName);
    s.heading = offer.heading;
    s.statusText = QStringLiteral("Incoming call");
    // Only while a transfer or conference is being set up on the established call.
    s.cannotAnswer = state.status == CallStatus::Established;
    s.silenced = offer.ringtoneSilenced;
    return s;
  }
  s.number = trimmed(state.remoteNumber);
  const auto directory = state.remoteNumber ? engine.directoryName(*state.remoteNumber) : std::nullopt;
  s.displayName = callPartyName(state, directory).display;
  s.showNumber = showsNumber(s.number, s.displayName);
  s.statusText = callBubbleStatusText(state);
  s.isMuted = state.isMuted;
  s.isOnHold = state.isOnHold;
  s.isSpeakerOn = engine.isSpeakerOn().value();
  s.isOutgoing = state.isOutgoing();
  s.fromHeading = trimmed(engine.outboundFromHeading());
  s.durationSeconds = state.durationSeconds;
  s.micLevel = micPercent(state, engine.micLevel().value());
  if (callWaiting) {
    s.waitingCallerName = offer.callerDisplay;
    s.waitingCallerNumber = trimmed(offer.callerNumber);
  }
  return s;
}

}  // namespace tolvane

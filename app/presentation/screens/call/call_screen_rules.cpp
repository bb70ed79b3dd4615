/*
 * Turns the engine's values into what the call screen displays: the view, the status line, the
 * duration and the far end's name. The functions keep no state, so the same input gives the same
 * mode or name. callStatusText uses formatCallDuration for an established call, and callPartyName
 * builds on resolveCallerName.
 */
#include "presentation/screens/call/call_screen_rules.h"

#include "core/locales/translate.h"
#include "models/contact_phone_utils.h"
#include "presentation/screens/dialer/dial_failure_text.h"

namespace tolvane {
namespace {

bool isOneOf(CallStatus status, std::initializer_list<CallStatus> values) {
  return std::find(values.begin(), values.end(), status) != values.end();
}

// A missing or blank message falls back to the general text; otherwise the dial failure wording is
// used.
QString failedStatusText(const std::optional<QString>& message) {
  if (!message || message->trimmed().isEmpty()) return translate(QStringLiteral("Call Failed"));
  return friendlyDialFailureMessage(message);
}

}  // namespace

CallScreenMode callScreenMode(const AppCallState& state, const IncomingCallOffer& incoming, bool hasActiveSipCall) {
  const bool offered = incoming.isIncomingCall;
  const CallStatus s = state.status;
  // An offer counts as live once a SIP call backs it, either by the engine's flag or by an
  // incoming call state that is ringing, connecting or established. While it is not live and still
  // awaits SIP, it is shown as connecting.
  const bool live = (hasActiveSipCall && offered) ||
                    (offered && state.isIncoming() &&
                     isOneOf(s, {CallStatus::Ringing, CallStatus::Connecting, CallStatus::Established}));
  const bool connectingAnswer = incoming.isAwaitingSip && offered && !live;
  const bool transferring = state.transferType != TransferType::None && isInProgress(state.transferStatus);
  const bool ringing = !connectingAnswer && !transferring && offered && state.isIncoming() && s == CallStatus::Ringing;

  CallScreenMode mode;
  mode.connectingAnswer = connectingAnswer;
  mode.conference = state.transferType == TransferType::Conference &&
                    (state.isInConference() || state.pendingPbxConferenceAdminJoin);
  mode.waiting = offered && s == CallStatus::Established && !transferring;
  // A setup error cancels the queued state, so the ringing view can come back. For example, an
  // offer awaiting SIP with "PICKUP" queued shows the active view, but the same offer with an
  // error shows the ringing view unless the answer was already taken.
  mode.actionQueued = !incoming.setupError && (incoming.isAnsweringQueued() || incoming.isDecliningQueued());
  const bool showRinging = (ringing || connectingAnswer) && !mode.actionQueued && !incoming.answerTaken;
  // A rejected call must never flash the ended layout before the page goes.
  if (incoming.isRejecting && !showRinging && isOneOf(s, {CallStatus::Ended, CallStatus::Failed, CallStatus::Idle}))
    mode.view = CallView::Empty;
  else
    mode.view = showRinging ? CallView::Ringing : CallView::Active;
  return mode;
}

QString formatCallDuration(qint64 seconds) {
  // Minutes are not capped at an hour, so the screen reads as the call bubble does in a long call.
  seconds = std::max<qint64>(seconds, 0);
  // Two is a minimum width, so longer values are not cut: 7 seconds give "00:07", 3671 give
  // "61:11" and 6000 give "100:00". Negative input has already become zero.
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
}

QString callStatusText(const AppCallState& state, const QString& incomingHeading) {
  switch (state.status) {
    case CallStatus::Ringing:
      return state.isOutgoing() ? translate(QStringLiteral("Ringing...")) : incomingHeading;
    case CallStatus::Established:
      return state.isReconnecting ? translate(QStringLiteral("Reconnecting..."))
                                  : formatCallDuration(state.durationSeconds);
    default:
      break;
  }
  // Reached only when the call is neither ringing nor established. A known end reason goes before
  // the failure message, so a failed call that ended as busy reads "Line Busy".
  switch (state.endReason) {
    case CallEndReason::LocalCancelled:
    case CallEndReason::RemoteRejected:
      return translate(QStringLiteral("Call Cancelled"));
    case CallEndReason::Busy:
      return translate(QStringLiteral("Line Busy"));
    case CallEndReason::Pulled:
      return translate(QStringLiteral("Call moved to another device"));
    case CallEndReason::MediaLost:
      return translate(QStringLiteral("Call lost"));
    default:
      break;
  }
  if (state.status == CallStatus::Failed) return failedStatusText(state.errorMessage);
  return label(state.status);
}

std::optional<QString> resolveCallerName(const std::optional<QString>& directoryName,
                                         const std::optional<QString>& number,
                                         const std::optional<QString>& networkName) {
  if (directoryName && !directoryName->trimmed().isEmpty()) return directoryName->trimmed();
  // This check must also turn away a missing name, because the next line dereferences it.
  if (!ContactPhoneUtils::isUsableDisplayName(networkName)) return std::nullopt;
  const QString name = networkName->trimmed();
  // A network may send the number itself as the name, perhaps formatted differently. Such a name
  // is dropped, and names that normalise to nothing are not compared.
  if (number && !normalizedPhoneDigits(name).isEmpty() && phoneNumberMatches(name, *number)) return std::nullopt;
  return name;
}

CallPartyName callPartyName(const AppCallState& state, const std::optional<QString>& directoryName) {
  const auto& number = state.remoteNumber;
  const auto name = resolveCallerName(directoryName, number, state.remoteName);
  CallPartyName party;
  if (name && !name->isEmpty()) party.display = *name;
  else if (number && !number->trimmed().isEmpty()) party.display = number->trimmed();
  else party.display = translate(QStringLiteral("Unknown"));
  // With name "Ann" and number "201" the number goes underneath. Without a name, "201" becomes the
  // display text and the second line stays empty, so the number is not shown twice.
  if (name && !name->isEmpty() && number && !number->trimmed().isEmpty() && *name != number->trimmed())
    party.numberLine = number->trimmed();
  return party;
}

}  // namespace tolvane

// Taking over a call of another device of the account: the INVITE with Replaces to our own address, and how
// the call that carries it is named and ends.

#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "services/sip/sip_account_lane.h"

#include <QRegularExpression>

#include <utility>

namespace tolvane {
namespace {

// The literal "null" keeps the refusal line readable when a leg has no call.
QString idOf(const LaneCallPtr& call) { return call ? call->id() : QStringLiteral("null"); }

// A call object can outlast its call, so a pointer that is set doesn't count as live once the call
// has ended.
bool live(const LaneCallPtr& call) { return call && !call->isEnded(); }

// A Call-ID as SIP writes it: the id goes into a header line as it stands, so nothing else may pass (a line
// break would add headers of the sender's choosing).
bool isCallIdToken(const QString& id) {
  // The class leaves out "@", white space and control characters, so "a1@host" passes while
  // "a@b@c" and "a1 b" fail. The end is \z rather than $, because $ would also match just before a
  // trailing line break.
  static const QRegularExpression token(
      QStringLiteral(R"(^[A-Za-z0-9\-.!%*_+`'~()<>:\\"/\[\]?{}]+(@[A-Za-z0-9\-.!%*_+`'~()<>:\\"/\[\]?{}]+)?\z)"));
  return token.match(id).hasMatch();
}

}  // namespace

// Starts a pull and returns whether the INVITE got under way. The pull moves on through
// notePullInitiated, notePullEstablished and pullFailureMessage, which recognise it by the fields
// set here. A refusal leaves those fields untouched, so a pull already running is not disturbed.
bool SipAccountLane::pullRemoteCall(const QString& callId, const QVariantMap& mediaConstraints) {
  const LaneCallPtr pinned = activeCallOverride ? activeCallOverride : currentCall;
  const bool hasLiveSession = live(pinned) || live(secondaryInviteCall);
  const bool malformed = !callId.isEmpty() && !isCallIdToken(callId);
  if (callId.isEmpty() || malformed || !transportUri_ || isPullingCall.value() || hasLiveSession) {
    // A malformed id is replaced before logging, since a line break in it would split the one-line
    // entry.
    pullLog(QStringLiteral("pull refused locally call_id=%1 emptyCallId=%2 noAor=%3 alreadyPulling=%4 "
                           "hasLiveCallSessionObject=%5 activeCall=%6 activeCallOverride=%7 secondaryInvite=%8 "
                           "callStateStatus=%9")
                .arg(malformed ? QStringLiteral("(malformed)") : callId, boolText(callId.isEmpty()),
                     boolText(!transportUri_), boolText(isPullingCall.value()), boolText(hasLiveSession),
                     idOf(currentCall), idOf(pinned), idOf(secondaryInviteCall), toString(callState.value().status)));
    return false;
  }
  // A call that is no longer listed is still pulled, just without a label; pulledDisplay then
  // falls back to a general text.
  std::optional<QString> label;
  for (const RemoteDeviceCall& entry : pullableCalls.value())
    if (entry.id == callId) label = entry.label;
  // Recorded before the INVITE is sent, so that notePullInitiated finds the request even if it is
  // called while helper_->call is still running.
  isPullingCall.set(true);
  pullingCallId.set(callId);
  pullRequestedCallId_ = callId;
  pendingPullLabel_ = label;
  pullLog(QStringLiteral("pull requested call_id=") + callId);
  bool started = false;
  try {
    started = helper_->call(transportUri_->toStdString(), true, {"Replaces: " + callId.toStdString()},
                            QVariantMap{{QStringLiteral("mediaConstraints"), mediaConstraints}});
  } catch (const std::exception& e) {
    pullLog(QStringLiteral("pull INVITE failed: ") + QString::fromUtf8(e.what()));
  }
  // A false result and an exception both end here. Without the reset, isPullingCall would stay
  // true and refuse every later pull.
  if (!started) clearPullTracking();
  return started;
}

void SipAccountLane::notePullInitiated(const QString& callId) {
  // Both fields are tested because a pull without a label is still a pull.
  if (!pendingPullLabel_ && !pullRequestedCallId_) return;
  // The first call noted carries the pull; a later one must not take over its label.
  if (pulledCallId_) return;
  pulledCallId_ = callId;
  pulledCallLabel_ = std::exchange(pendingPullLabel_, std::nullopt);
}

void SipAccountLane::notePullEstablished(const QString& callId) {
  // Just the busy flag is cleared. The id and label stay, because pulledDisplay needs them while
  // the call lasts.
  if (pulledCallId_ == callId) isPullingCall.set(false);
}

std::optional<QString> SipAccountLane::pullFailureMessage(const QString& callId, bool wasEstablished,
                                                          std::optional<int> statusCode) {
  // The end of some other call must not clear the pull in progress.
  if (pulledCallId_ != callId) return std::nullopt;
  std::optional<QString> message;
  if (!wasEstablished) {
    // 481 is SIP's answer for a dialog that does not exist, so the entry is stale and leaves the
    // list without waiting for a NOTIFY. With no status code the comparison is false and the
    // general message is used.
    if (statusCode == 481) {
      message = translate(QStringLiteral("Call no longer available"));
      QList<RemoteDeviceCall> left = pullableCalls.value();
      // Compared with the requested id, not callId: callId names our own new INVITE, which the
      // list of other devices' calls doesn't hold.
      left.removeIf([&](const RemoteDeviceCall& entry) { return entry.id == pullRequestedCallId_; });
      pullableCalls.set(left);
    } else if (statusCode == 403) {
      message = translate(QStringLiteral("Can't pull this call"));
    } else {
      message = translate(QStringLiteral("Couldn't pull the call"));
    }
  }
  // Also reached after an established pull, which gives no message but must release the id and
  // label.
  clearPullTracking();
  return message;
}

void SipAccountLane::clearPullTracking() {
  isPullingCall.set(false);
  pullingCallId.set(std::nullopt);
  pendingPullLabel_.reset();
  pullRequestedCallId_.reset();
  pulledCallId_.reset();
  pulledCallLabel_.reset();
}

std::optional<QString> SipAccountLane::pulledDisplay(const LaneCall& call) const {
  if (!pulledCallId_ || call.id() != *pulledCallId_) return std::nullopt;
  const QString identity = call.remoteIdentity().identityUser;
  // The INVITE went to our own address, so the identity at first names ourselves and the label
  // stands in. Once it names someone else, the ordinary naming in remotePartyOf takes over.
  if (!identity.isEmpty() && identity.toUpper() != transportAuthUser_.value_or(QString()).toUpper()) return std::nullopt;
  return pulledCallLabel_ ? *pulledCallLabel_ : translate(QStringLiteral("Call on another device"));
}

// Returns the number first and the name second. A pulled call has one label, which fills whichever
// side it looks like and leaves the other empty.
std::pair<std::optional<QString>, std::optional<QString>> SipAccountLane::remotePartyOf(const LaneCall& call) const {
  if (const std::optional<QString> shown = pulledDisplay(call)) {
    const bool number = ContactPhoneUtils::looksLikePhoneNumber(shown);
    return {number ? shown : std::nullopt, number ? std::nullopt : shown};
  }
  const RemoteIdentitySources sources = call.remoteIdentity();
  const QString number = remoteNumberOf(sources.identityUser);
  debug(QStringLiteral("  Extracted remote number: %1 from %2").arg(number, sources.identityUser));
  return {number, remoteNameOf(sources)};
}

}  // namespace tolvane

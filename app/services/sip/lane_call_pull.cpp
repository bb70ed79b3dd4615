/*
 * Takes over a call of another device by calling the account's own address with a Replaces header
 * that names it. The request is recorded before the INVITE goes out, and the first call that then
 * starts is taken as the one that carries the pull. From there the call events lead it on: the
 * answer ends the pulling state but keeps the label, and the end, a failure or an INVITE that was
 * not sent clears everything. While the far end's identity is empty or our own, the remembered
 * label stands in for it.
 */
#include "services/sip/lane_call_pull.h"

#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "services/sip/lane_registration.h"

#include <QRegularExpression>

#include <utility>

namespace tolvane {
namespace {

QString pullIdOf(const LaneCallPtr& call) { return call ? call->id() : QStringLiteral("null"); }

bool pullLive(const LaneCallPtr& call) { return call && !call->isEnded(); }

// A Call-ID as SIP writes it: the id goes into a header line as it stands, so nothing else may pass (a line
// break would add headers of the sender's choosing).
bool isCallIdToken(const QString& id) {
  // An id may hold one "@" with characters on both sides: "a1@host" passes, "a1@b@c" does not. The
  // end is tied with \z because $ would also match before a final line break.
  static const QRegularExpression token(
      QStringLiteral(R"(^[A-Za-z0-9\-.!%*_+`'~()<>:\\"/\[\]?{}]+(@[A-Za-z0-9\-.!%*_+`'~()<>:\\"/\[\]?{}]+)?\z)"));
  return token.match(id).hasMatch();
}

}  // namespace

LaneCallPull::LaneCallPull(const LaneCallLegs& legs, LaneAgent& agent, const LaneRegistration& registration,
                           Observable<QList<RemoteDeviceCall>>& pullableCalls, Observable<bool>& isPulling,
                           Observable<std::optional<QString>>& pullingCallId, const LaneLog& log)
    : legs_(legs),
      agent_(agent),
      registration_(registration),
      pullableCalls_(pullableCalls),
      isPulling_(isPulling),
      pullingCallId_(pullingCallId),
      log_(log) {}

// Refuses before it touches any state, so a refused request leaves a running pull as it was. A
// malformed id is logged only as such, never with its text.
bool LaneCallPull::pull(const QString& callId, const QVariantMap& mediaConstraints) {
  const LaneCallPtr pinned = legs_.shownCall();
  const bool hasLiveSession = pullLive(pinned) || pullLive(legs_.secondaryInviteCall());
  const bool malformed = !callId.isEmpty() && !isCallIdToken(callId);
  const std::optional<QString>& ownUri = registration_.transportUri();
  if (callId.isEmpty() || malformed || !ownUri || isPulling_.value() || hasLiveSession) {
    log_.pull(QStringLiteral("pull refused locally call_id=%1 emptyCallId=%2 noAor=%3 alreadyPulling=%4 "
                             "hasLiveCallSessionObject=%5 activeCall=%6 activeCallOverride=%7 secondaryInvite=%8 "
                             "callStateStatus=%9")
                  .arg(malformed ? QStringLiteral("(malformed)") : callId, boolText(callId.isEmpty()),
                       boolText(!ownUri), boolText(isPulling_.value()), boolText(hasLiveSession),
                       pullIdOf(legs_.currentCall()), pullIdOf(pinned), pullIdOf(legs_.secondaryInviteCall()),
                       toString(legs_.callState().value().status)));
    return false;
  }
  // Kept now because the list may change before the call shows. It stays none when the list has no
  // such call, and pulledDisplay then uses a general text.
  std::optional<QString> label;
  for (const RemoteDeviceCall& entry : pullableCalls_.value())
    if (entry.id == callId) label = entry.label;
  // All of this is set before the agent is called: noteInitiated ignores a call when no request is
  // recorded, even one announced while the agent's call is still running.
  isPulling_.set(true);
  pullingCallId_.set(callId);
  requestedCallId_ = callId;
  pendingLabel_ = label;
  log_.pull(QStringLiteral("pull requested call_id=") + callId);
  bool started = false;
  try {
    started = agent_.call(ownUri->toStdString(), true, {"Replaces: " + callId.toStdString()},
                          QVariantMap{{QStringLiteral("mediaConstraints"), mediaConstraints}});
  } catch (const std::exception& e) {
    log_.pull(QStringLiteral("pull INVITE failed: ") + QString::fromUtf8(e.what()));
  }
  // An exception and a plain false end alike: the request is taken back, so the next pull is not
  // refused as already running.
  if (!started) clear();
  return started;
}

void LaneCallPull::noteInitiated(const QString& callId) {
  if (!pendingLabel_ && !requestedCallId_) return;
  // The requested id stays set for the whole pull, so without this check a later call of the lane
  // would take the pull over from the first.
  if (pulledCallId_) return;
  pulledCallId_ = callId;
  pulledCallLabel_ = std::exchange(pendingLabel_, std::nullopt);
}

void LaneCallPull::noteEstablished(const QString& callId) {
  // Only the pulling state ends here. The pulled call's id and label stay, since the answered call
  // may still name ourselves as its far end.
  if (pulledCallId_ == callId) isPulling_.set(false);
}

void LaneCallPull::noteEnded(const QString& callId) {
  if (pulledCallId_ == callId) clear();
}

// Also ends the pull's bookkeeping for its call, whether or not there is a text. A call that was
// answered before it failed gets no text.
std::optional<QString> LaneCallPull::failureMessage(const QString& callId, bool wasEstablished,
                                                    std::optional<int> statusCode) {
  if (pulledCallId_ != callId) return std::nullopt;
  std::optional<QString> message;
  if (!wasEstablished) {
    if (statusCode == 481) {
      message = translate(QStringLiteral("Call no longer available"));
      QList<RemoteDeviceCall> left = pullableCalls_.value();
      // The entry goes by the id that was asked for, not by the id of our own call, and before
      // clear() forgets it.
      left.removeIf([&](const RemoteDeviceCall& entry) { return entry.id == requestedCallId_; });
      pullableCalls_.set(left);
    } else if (statusCode == 403) {
      message = translate(QStringLiteral("Can't pull this call"));
    } else {
      message = translate(QStringLiteral("Couldn't pull the call"));
    }
  }
  clear();
  return message;
}

void LaneCallPull::clear() {
  isPulling_.set(false);
  pullingCallId_.set(std::nullopt);
  pendingLabel_.reset();
  requestedCallId_.reset();
  pulledCallId_.reset();
  pulledCallLabel_.reset();
}

std::optional<QString> LaneCallPull::pulledDisplay(const LaneCall& call) const {
  if (!pulledCallId_ || call.id() != *pulledCallId_) return std::nullopt;
  const QString identity = call.remoteIdentity().identityUser;
  const QString ownUser = registration_.transportAuthUser().value_or(QString());
  // The label holds only while the identity is empty or our own user in any letter case: with user
  // "20a", the identity "20A" keeps the label and "300" gives it up for the real party.
  if (!identity.isEmpty() && identity.toUpper() != ownUser.toUpper()) return std::nullopt;
  return pulledCallLabel_ ? *pulledCallLabel_ : translate(QStringLiteral("Call on another device"));
}

std::pair<std::optional<QString>, std::optional<QString>> LaneCallPull::remotePartyOf(const LaneCall& call) const {
  if (const std::optional<QString> shown = pulledDisplay(call)) {
    // The label fills one side only: one that looks like a phone number is given as the number
    // with no name, any other as the name with no number.
    const bool number = ContactPhoneUtils::looksLikePhoneNumber(shown);
    return {number ? shown : std::nullopt, number ? std::nullopt : shown};
  }
  const RemoteIdentitySources sources = call.remoteIdentity();
  const QString number = remoteNumberOf(sources.identityUser);
  log_.debug(QStringLiteral("  Extracted remote number: %1 from %2").arg(number, sources.identityUser));
  return {number, remoteNameOf(sources)};
}

}  // namespace tolvane

/*
 * Improves caller names in two stages beside the ringing call. The first picks the best name
 * already at hand, shows it, caches it if it is human, and starts the second without waiting for
 * it; the second asks the contact directory and updates the ringing caller and the shown call
 * separately. A third, synchronous path reapplies a name the directory already holds. All of them
 * compare before writing to the shown call, and a joined or joining PBX conference keeps its own
 * names there.
 */
#include "services/sip/incoming_caller_enrichment.h"

#include "models/contact_phone_utils.h"
#include "services/sip/call_contacts.h"
#include "services/sip/call_manager.h"
#include "services/sip/incoming_call_caller_cache.h"
#include "services/sip/incoming_call_texts.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

// A PBX conference shows its own names while it is joined or being joined.
bool showsConferenceNames(const AppCallState& s) {
  return s.transferType == TransferType::Conference && (s.isInConference() || s.pendingPbxConferenceAdminJoin);
}

bool matches(const std::optional<QString>& a, const QString& b) {
  return a && !a->trimmed().isEmpty() && phoneNumberMatches(*a, b);
}

// A person's name for the caller: not a number, and not the caller's own number.
bool isHumanName(const QString& name, const QString& number) {
  // An empty number skips the own-number test, leaving the first two to decide.
  return ContactPhoneUtils::isUsableDisplayName(name) && !ContactPhoneUtils::looksLikePhoneNumber(name) &&
         !(!number.isEmpty() && phoneNumberMatches(name, number));
}

}  // namespace

QCoro::Task<> applyIncomingCallerDisplayNameFromInvite(QPointer<CallManager> manager, SipService* sip, QString number,
                                                       std::optional<QString> sipName,
                                                       std::optional<QString> incomingCallId) {
  // The manager can go during this wait, so neither it nor sip is used before the check that
  // follows.
  co_await CallContacts::current().hydrateFromStorage();
  if (!manager) co_return;
  const std::optional<QString> cached = IncomingCallCallerCache::readDisplayName(number);
  // Read before the new name is set, to tell whether the notification needs posting again:
  // "5125550100" becoming "Anna" reposts, "Anna" staying "Anna" does not.
  const QString previous = manager->incomingCallerName.value().value_or(QString()).trimmed();
  const QString name = bestIncomingCallerName(number, {.directoryName = CallContacts::current().cachedDisplayName(number),
                                                       .currentName = manager->incomingCallerName.value(),
                                                       .cachedName = cached,
                                                       .sipName = sipName});
  manager->incomingCallerName.set(name);
  if (isHumanName(name, number)) {
    IncomingCallCallerCache::save(incomingCallId, name, number);
    // A name the notification did not show yet.
    if (!(isHumanName(previous, number) && previous == name))
      [[maybe_unused]] auto reposting = manager->repostIncomingCallNotification();
  }
  // The directory may be loaded from the network: the ring does not wait for it.
  std::optional<QString> seeded = name;
  // A QCoro task starts at once and runs on after its returned object is dropped, so this is not
  // awaited. The name just chosen goes along as the seed for the directory lookup.
  [[maybe_unused]] auto enriching = enrichRemoteIdentityFromContacts(manager, sip, number, std::move(seeded));
}

QCoro::Task<> enrichRemoteIdentityFromContacts(QPointer<CallManager> manager, SipService* sip, QString number,
                                               std::optional<QString> sipOrSeededName) {
  if (number.trimmed().isEmpty()) co_return;
  co_await CallContacts::current().hydrateFromStorage();
  const std::optional<QString> resolved =
      co_await CallContacts::current().resolveDisplayNameAsync(number, std::move(sipOrSeededName));
  // A missing or empty result leaves the names already shown in place.
  if (!manager || !resolved || resolved->isEmpty()) co_return;
  // Another call may be ringing by the time the lookup ends, so the name is applied only if the
  // ringing number still matches. The shown call gets its own comparison below, since it can be a
  // different call.
  const bool renamed =
      matches(manager->incomingCallerNumber.value(), number) && manager->incomingCallerName.value() != resolved;
  if (renamed) manager->incomingCallerName.set(resolved);
  const AppCallState& shown = sip->callState.value();
  if (matches(shown.remoteNumber, number) && shown.remoteName != resolved && !showsConferenceNames(shown))
    sip->setUiCallState(shown.copyWith({.remoteName = *resolved}));
  // A repost needs a ring that is still present and a name that really changed; a late result for
  // a finished ring stays silent.
  if (renamed && manager->hasIncomingCall.value() && isHumanName(*resolved, number))
    [[maybe_unused]] auto reposting = manager->repostIncomingCallNotification();
}

void reapplyCachedContactNameIfNeeded(CallManager& manager, SipService& sip) {
  const AppCallState& shown = sip.callState.value();
  if (shown.status == CallStatus::Ended || shown.status == CallStatus::Failed || shown.status == CallStatus::Idle ||
      showsConferenceNames(shown))
    return;
  // The ringing number stands in only when the shown call has no number at all; a blank one ends
  // the function at the next check.
  const QString number = shown.remoteNumber.value_or(manager.incomingCallerNumber.value().value_or(QString())).trimmed();
  if (number.isEmpty()) return;
  const std::optional<QString> name = CallContacts::current().cachedDisplayName(number);
  if (!name) return;
  if (manager.hasIncomingCall.value() && matches(manager.incomingCallerNumber.value(), number) &&
      manager.incomingCallerName.value() != name)
    manager.incomingCallerName.set(name);
  // Writing only on a difference also stops repetition: if this update brings the function back,
  // the names are equal and nothing more is set.
  if (shown.remoteNumber && shown.remoteName != name) sip.setUiCallState(shown.copyWith({.remoteName = *name}));
}

}  // namespace tolvane

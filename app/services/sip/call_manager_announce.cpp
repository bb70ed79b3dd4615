// The call manager's rings that are announced before their INVITE: the ring is shown at once from the
// announcement, the receiving account's registration is brought up (and retried every 3 s while it cannot
// be), an answer given meanwhile waits for the INVITE, and a decline keeps the late INVITE from ringing.
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/notifications/notification_ports.h"
#include "services/sip/call_contacts.h"
#include "services/sip/call_manager.h"
#include "services/sip/incoming_call_alerts.h"
#include "services/sip/incoming_call_caller_cache.h"
#include "services/sip/incoming_caller_enrichment.h"
#include "services/sip/incoming_notification_ids.h"
#include "services/sip/missed_call_suppressor.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

#include <QPointer>

namespace tolvane {
namespace {

// Counted from the decline and inclusive: at 8000 ms isSameDeclinedRing still matches, at 8001 it
// drops the record and the caller can ring again.
constexpr qint64 kDeclinedRingMemoryMs = 8000;
constexpr qint64 kSipEndedRingMemoryMs = 10000;
constexpr qint64 kIncomingSipRetryPeriodMs = 3000;
// Longer than the 3000 ms retry period, so what a tick read before its wait can be out of date
// when it resumes.
constexpr qint64 kRetryRegistrationWaitMs = 4000;
constexpr qint64 kWarmUpRegistrationWaitMs = 20000;

// These texts are kept untranslated; reportIncomingSetupError passes them through translate when
// it shows them.
const QString kNoAccountText = QStringLiteral("No signed-in account available to take this call.");
const QString kUnreachableText = QStringLiteral("Couldn't connect to the phone service. Check your internet connection.");
// Written by deferIncomingNotificationAction and compared in
// tryConsumePendingIncomingNotificationAction, so both sides must keep using this one constant.
const QString kPickup = QStringLiteral("PICKUP");

// Blank text becomes nullopt, but other text comes back untrimmed: " Ann " keeps its spaces.
std::optional<QString> unlessBlank(const std::optional<QString>& text) {
  return trimmedOrEmpty(text).isEmpty() ? std::nullopt : text;
}

// truncated() is itself optional, so a missing id and one that gives no integer both end as
// nullopt.
std::optional<qint64> accountOf(const NotificationData& data) {
  return data.accountUserId ? data.accountUserId->truncated() : std::nullopt;
}

std::optional<qint64> queueIdOf(const NotificationData& data) {
  return data.queueId ? data.queueId->truncated() : std::nullopt;
}

QString accountText(std::optional<qint64> account) {
  return account ? QString::number(*account) : QStringLiteral("none");
}

// A field of spaces counts as missing, which makes ensureSoftphoneCredentialsForWarmUp refresh the
// profile instead of registering with it.
bool hasCredentials(const std::optional<UserModel>& user) {
  return user && user->organization && !user->organization->code.trimmed().isEmpty() &&
         !user->extensionRoute.trimmed().isEmpty() && !user->softphonePassword.trimmed().isEmpty();
}

}  // namespace

// Opens the ringing screen only when this announcement is what raised hasIncomingCall. A repeated
// announcement, or one that the seeding filters out, returns without touching the route or the
// ringtone.
QCoro::Task<> CallManager::announceIncomingCall(NotificationData announcement) {
  const std::optional<qint64> account = accountOf(announcement);
  if (!account || !AccountSessionService::instance().session(*account)) {
    logInfo(QStringLiteral("[CallManager] Ignoring incoming-call announcement for account=%1: not signed in here")
                .arg(accountText(account)));
    co_return;
  }
  // The manager can be destroyed while a coroutine is suspended, so here and in the methods below
  // the guard is tested after a co_await before members are used again.
  QPointer<CallManager> self(this);
  // Has to be read before the seeding, which may raise the flag itself; afterwards a new ring
  // could not be told from one already ringing.
  const bool ringingBefore = hasIncomingCall.value();
  QCoro::Task<> seeding = seedIncomingFromNotification(std::move(announcement));
  co_await std::move(seeding);
  if (!self || ringingBefore || !hasIncomingCall.value() || isAnsweringIncoming.value()) co_return;
  // The ringing screen comes up with its ringtone now; the INVITE that follows keeps both.
  if (!hasIncomingSipCallReady()) {
    openCallRoute();
    // A silence chosen during an earlier ring must not carry over to this one, so the flag is
    // lowered before the ringtone starts.
    incomingRingtoneSilenced.set(false);
    playIncomingRingtone();
  }
}

// Filters out announcements that must not ring, fills the caller and account values, puts the
// lane's state to incoming ringing and starts the warm-up. It awaits nothing: enrichment, banner
// and warm-up run on as tasks of their own, so the ring is up before registration is.
QCoro::Task<> CallManager::seedIncomingFromNotification(NotificationData data, bool postSystemBanner) {
  if (!data.isCallNotification() || data.callType == QLatin1String("Outgoing") || data.isCallEndedNotification() ||
      data.isCallAnsweredNotification())
    co_return;
  const QString callId = trimmedOrEmpty(data.callId);
  if (MissedCallNotificationSuppressor::shouldSuppress(data)) {
    logInfo(QStringLiteral("[CallManager] Ignoring seed for ended/handled call ") + callId);
    co_return;
  }
  if (isSameDeclinedRing(data.callId, data.callerNum)) {
    logInfo(QStringLiteral("[CallManager] Ignoring seed for already-declined call ") + callId);
    co_return;
  }
  if (isLatePushForSipEndedRing(data)) {
    logInfo(QStringLiteral("[CallManager] Ignoring seed ") + callId + QStringLiteral(" — SIP already ended this ring"));
    co_return;
  }
  // Must come before the new id is tracked, because it compares that id with the previous ring's.
  // With "A" tracked and "B" arriving, a pending pickup for "A" is cleared; in the reverse order
  // "B" would be compared with itself and the old pickup would answer the new call.
  forgetStaleIncomingDecision(data.callId, data.callerNum);
  trackIncomingNotificationCallId(data.callId);
  const AppCallState shown = sip_.callState.value();
  // An outgoing call blocks the ring only while it is being set up; an established call blocks it
  // in either direction.
  const bool outgoingUnderWay =
      shown.isOutgoing() && (shown.status == CallStatus::Connecting || shown.status == CallStatus::Ringing);
  if (outgoingUnderWay || shown.status == CallStatus::Established) co_return;

  QString number = data.resolvedRemoteNumberForSeed();
  // "Unknown" is treated as no number at all: the number the lane already shows replaces it, and
  // if none is shown the contact lookup further down is skipped.
  if (number == QLatin1String("Unknown") && unlessBlank(shown.remoteNumber)) number = *shown.remoteNumber;
  std::optional<QString> name = data.resolvedRemoteDisplayNameForSeed();
  // The name falls back in order: the announcement's own, the cached contact for the number, the
  // number itself if it is usable as a name, and last the name the lane shows.
  if (!name) name = CallContacts::current().cachedDisplayName(number);
  if (!name && ContactPhoneUtils::isUsableDisplayName(number)) name = number;
  if (!name) name = shown.remoteName;

  const std::optional<qint64> account = accountOf(data);
  if (hasIncomingCall.value()) {
    // The call is known already (an earlier announcement, or its INVITE): only gaps are filled.
    if (trimmedOrEmpty(incomingCallerNumber.value()).isEmpty()) incomingCallerNumber.set(number);
    if (trimmedOrEmpty(incomingCallerName.value()).isEmpty() && name) incomingCallerName.set(name);
    if (account) mergeIncomingCallAccountHint(*account, data.accountName, data.accountEmail);
    mergeIncomingCallQueueHint(account, data.queueName, data.calledDid, queueIdOf(data));
  } else {
    // The account fields are set directly here because mergeIncomingCallAccountHint returns early
    // until hasIncomingCall is true. That flag is raised last, so whatever reacts to it finds the
    // caller and account already filled in.
    incomingCallerNumber.set(number);
    incomingCallerName.set(name);
    if (account) incomingAccountUserId.set(account);
    if (unlessBlank(data.accountName)) incomingAccountName.set(data.accountName);
    if (unlessBlank(data.accountEmail)) incomingAccountEmail.set(data.accountEmail);
    mergeIncomingCallQueueHint(account, data.queueName, data.calledDid, queueIdOf(data));
    hasIncomingCall.set(true);
  }
  // Values the call already holds win over this announcement's, so a second announcement without a
  // proper name does not replace a good cached one.
  const std::optional<QString> cachedName = incomingCallerName.value() ? incomingCallerName.value() : name;
  const std::optional<QString> cachedNumber = incomingCallerNumber.value() ? incomingCallerNumber.value() : number;
  IncomingCallCallerCache::save(data.callId, cachedName, cachedNumber);
  // Repeated with the account the call now has: if this announcement names none, the merge above
  // was given nullopt although an earlier source may have supplied the account.
  mergeIncomingCallQueueHint(incomingAccountUserId.value(), data.queueName, data.calledDid, queueIdOf(data));

  // Starts from the state read at the top, so fields not assigned here carry over from it.
  AppCallState ringing = shown;
  ringing.status = CallStatus::Ringing;
  ringing.direction = CallDirection::Incoming;
  ringing.remoteNumber = number;
  ringing.remoteName = name;
  setCallState(ringing);
  syncAwaitingSipWhenSipReady();
  if (number != QLatin1String("Unknown")) {
    [[maybe_unused]] auto enriching = enrichRemoteIdentityFromContacts(QPointer<CallManager>(this), &sip_, number, name);
  }
  if (postSystemBanner && !isAppInForeground() && !isIncomingRingingScreenVisible()) {
    IncomingCallAlerts::current().forgetIncomingAlert();
    [[maybe_unused]] auto posting = showIncomingCallNotification();
  }
  // An announcement without an account warms up the one the call already knows. The task is not
  // awaited, and warmSipBody turns its failures into an error on the ring.
  const std::optional<qint64> warmAccount = account ? account : incomingAccountUserId.value();
  [[maybe_unused]] auto warming = warmSipForIncomingNotification(warmAccount);
}

// The first known account wins. If the ring belongs to account 7, a hint for 9 is dropped whole,
// so the name and email of 9 cannot end up on it. Blank names and emails leave the present ones
// standing.
void CallManager::mergeIncomingCallAccountHint(qint64 accountUserId, std::optional<QString> name,
                                               std::optional<QString> email) {
  if (!hasIncomingCall.value()) return;
  const std::optional<qint64> known = incomingAccountUserId.value();
  if (known && *known != accountUserId) return;
  incomingAccountUserId.set(accountUserId);
  if (unlessBlank(name)) incomingAccountName.set(name);
  if (unlessBlank(email)) incomingAccountEmail.set(email);
}

// Lets requests share one warm-up. While one runs for account 7, an unforced request for 7 or for
// no account waits for it; a request for 9, or a forced one, starts its own and takes over the
// record.
QCoro::Task<> CallManager::warmSipForIncomingNotification(std::optional<qint64> accountUserId, bool force) {
  if (sipWarmUpInFlight_ && !force &&
      (!accountUserId || !sipWarmUpAccountUserId_ || accountUserId == sipWarmUpAccountUserId_)) {
    // Copied out of the member because the record may be reset or replaced while this request
    // waits.
    const Completion running = sipWarmUpInFlight_->done;
    co_await running;
    co_return;
  }
  const quint64 id = ++warmUpSerial_;
  const Completion done;
  sipWarmUpInFlight_ = WarmUp{id, done};
  if (accountUserId) sipWarmUpAccountUserId_ = accountUserId;
  QPointer<CallManager> self(this);
  QCoro::Task<> body = warmSipBody(accountUserId, force);
  co_await std::move(body);
  // Completed through the local copy and before the guard is tested, so requests that joined this
  // warm-up are released even if the manager has gone.
  done.complete();
  // The id tells whether the record is still this warm-up's. If a forced warm-up 2 replaced 1, the
  // end of 1 finds id 2 and leaves the record alone.
  if (self && sipWarmUpInFlight_ && sipWarmUpInFlight_->id == id) {
    sipWarmUpInFlight_.reset();
    sipWarmUpAccountUserId_.reset();
  }
}

// Goes through sessions, credentials and registration in that order, since each step needs the one
// before it. A failure puts an error on the waiting ring; where a later attempt can help, it also
// arms the retry loop.
QCoro::Task<> CallManager::warmSipBody(std::optional<qint64> accountUserId, bool force) {
  QPointer<CallManager> self(this);
  try {
    AccountSessionService& sessions = AccountSessionService::instance();
    if (sessions.allSessions().isEmpty()) {
      co_await sessions.bootstrapFromStorage();
      if (!self) co_return;
      AuthService::instance().syncUserFromActiveSession();
      if (sessions.allSessions().isEmpty()) {
        logInfo(QStringLiteral("[CallManager] warmSipForIncomingNotification skipped — no sessions"));
        // No retry loop is armed here: without a signed-in account there is nothing to register.
        reportIncomingSetupError(kNoAccountText);
        co_return;
      }
    }
    const std::optional<qint64> account = accountUserId ? accountUserId : incomingAccountUserId.value();
    logInfo(QStringLiteral("[CallManager] warmSipForIncomingNotification prefer=%1 force=%2")
                .arg(accountText(account), force ? QStringLiteral("true") : QStringLiteral("false")));
    SipAccountLane* lane = account ? sip_.laneForUserId(*account) : sip_.activeLane();
    // Read before ensureRegistered, so that further down an older registration can be told from
    // one made by this warm-up; only the older one is refreshed.
    const bool registeredBefore = lane && lane->registrationStatus.value() == RegistrationStatus::Registered;
    if (hasIncomingCall.value() && isIncomingSipSessionAlreadyLive()) awaitingSipForIncoming.set(false);
    if (account) {
      const bool ready = co_await ensureSoftphoneCredentialsForWarmUp(*account);
      if (!self) co_return;
      if (!ready) {
        reportIncomingSetupError(kUnreachableText);
        armIncomingSipRetryLoop();
        co_return;
      }
    }
    co_await sip_.ensureRegistered(force, account, true);
    if (!self) co_return;
    if (registeredBefore) {
      co_await sip_.refreshRegistration(account);
      if (!self) co_return;
    }
    // Done before the wait, which can last 20000 ms, so the ring shows its caller during that
    // time.
    reconcileIncomingUiAfterSipReady();
    const bool registered = co_await sip_.waitUntilRegistered(account, kWarmUpRegistrationWaitMs);
    if (!self) co_return;
    // A live INVITE outranks a missing registration: the call can be answered on it, so the
    // success path is taken.
    if (!registered && !hasIncomingSipCallReady()) {
      logInfo(QStringLiteral("[CallManager] SIP did not register in time for incoming call (account=%1)")
                  .arg(accountText(account)));
      if (hasIncomingCall.value()) {
        reportIncomingSetupError(kUnreachableText);
        armIncomingSipRetryLoop();
      }
      co_return;
    }
    // The error and the retry loop go first; a waiting answer is acted on last, once the line is
    // ready for it.
    incomingSetupError.set(std::nullopt);
    cancelIncomingSipRetryLoop();
    syncAwaitingSipWhenSipReady();
    co_await tryConsumePendingIncomingNotificationAction();
  } catch (const std::exception& e) {
    // Exceptions stop here because some callers drop the task, and because
    // warmSipForIncomingNotification must get past its co_await to release the waiting requests.
    logError(QStringLiteral("[CallManager] warmSipForIncomingNotification failed"), {.error = QString::fromUtf8(e.what())});
    if (self && !hasIncomingSipCallReady() && hasIncomingCall.value()) {
      reportIncomingSetupError(kUnreachableText);
      armIncomingSipRetryLoop();
    }
  }
}

// Uses stored credentials when they are complete and otherwise refreshes the profile once. A
// refresh that throws gives false like one that brings nothing, so the caller has a single failure
// to handle.
QCoro::Task<bool> CallManager::ensureSoftphoneCredentialsForWarmUp(qint64 accountUserId) {
  if (hasCredentials(AccountSessionService::instance().session(accountUserId))) co_return true;
  logInfo(QStringLiteral("[CallManager] softphone credentials missing for account=%1 — refreshing profile")
              .arg(accountUserId));
  std::optional<UserModel> refreshed;
  try {
    refreshed = co_await AuthService::instance().refreshSoftphoneCredentialsForAccount(accountUserId);
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CallManager] credential refresh failed for account=%1").arg(accountUserId),
               {.error = QString::fromUtf8(e.what()), .showStack = false});
    co_return false;
  }
  if (hasCredentials(refreshed)) co_return true;
  logWarning(QStringLiteral("[CallManager] softphone credentials still missing after refresh (account=%1)")
                 .arg(accountUserId),
             {.showStack = false});
  co_return false;
}

// An announcement alone makes only the first half true; the second needs the SIP session of the
// INVITE. The gap between the two is when setup errors and retries apply.
bool CallManager::hasIncomingSipCallReady() const {
  return hasIncomingCall.value() && isIncomingSipSessionAlreadyLive();
}

// A late failure is dropped if the ring has gone or its INVITE has arrived, so it cannot put an
// error on a call that works.
void CallManager::reportIncomingSetupError(const QString& text) {
  if (hasIncomingCall.value() && !hasIncomingSipCallReady()) incomingSetupError.set(translate(text));
}

// Leaves a running timer alone, so repeated failures do not keep pushing the next attempt back.
void CallManager::armIncomingSipRetryLoop() {
  if (!hasIncomingCall.value() || hasIncomingSipCallReady() || incomingSipRetryTimer_.isActive()) return;
  incomingSipRetryTimer_.start(
      kIncomingSipRetryPeriodMs, [this] { [[maybe_unused]] auto tick = onIncomingSipRetryTick(); }, true);
}

QCoro::Task<> CallManager::onIncomingSipRetryTick() {
  if (!hasIncomingCall.value() || hasIncomingSipCallReady()) {
    cancelIncomingSipRetryLoop();
    co_return;
  }
  logInfo(QStringLiteral("[CallManager] Retrying SIP registration for incoming call"));
  QPointer<CallManager> self(this);
  // Read anew on each tick, since a later announcement may have filled in the account.
  const std::optional<qint64> account = incomingAccountUserId.value();
  co_await sip_.ensureRegistered(false, account, true);
  if (!self) co_return;
  const bool registered = co_await sip_.waitUntilRegistered(account, kRetryRegistrationWaitMs);
  // Leaves the timer running after a failed attempt, so the next tick tries again. An INVITE that
  // arrived meanwhile counts as success even if the registration wait ran out.
  if (!self || !hasIncomingCall.value() || !(registered || hasIncomingSipCallReady())) co_return;
  incomingSetupError.set(std::nullopt);
  cancelIncomingSipRetryLoop();
  syncAwaitingSipWhenSipReady();
  co_await tryConsumePendingIncomingNotificationAction();
}

// Forced, so it starts a new attempt instead of joining a warm-up that may be stuck. The stopped
// loop is armed again by the warm-up if that fails too.
QCoro::Task<> CallManager::retryIncomingCallConnection() {
  if (!hasIncomingCall.value()) co_return;
  incomingSetupError.set(std::nullopt);
  cancelIncomingSipRetryLoop();
  const std::optional<qint64> account = incomingAccountUserId.value();
  co_await warmSipForIncomingNotification(account, true);
}

void CallManager::syncAwaitingSipWhenSipReady() {
  if (awaitingSipForIncoming.value() && isIncomingSipSessionAlreadyLive()) awaitingSipForIncoming.set(false);
}

// Keeps the lane's state if it already shows an identified incoming ring, and otherwise rebuilds
// it from the stored caller. The check for an established call keeps an answered call from being
// put back to ringing.
void CallManager::reconcileIncomingUiAfterSipReady() {
  if (!hasIncomingCall.value() || sip_.callState.value().status == CallStatus::Established) return;
  syncAwaitingSipWhenSipReady();
  const AppCallState& shown = sip_.callState.value();
  if (shown.status == CallStatus::Ringing && shown.isIncoming() &&
      (unlessBlank(shown.remoteNumber) || unlessBlank(shown.remoteName))) {
    awaitingSipForIncoming.set(false);
    return;
  }
  // Built from scratch and not copied, so nothing of an earlier call's state carries over into
  // this ring.
  AppCallState fresh;
  fresh.status = CallStatus::Ringing;
  fresh.direction = CallDirection::Incoming;
  fresh.remoteNumber = incomingCallerNumber.value();
  fresh.remoteName = incomingCallerName.value();
  setCallState(fresh);
}

// For an answer given before there is an INVITE to answer. The raised flag also makes
// announceIncomingCall leave the ringtone off.
void CallManager::deferIncomingNotificationAction() {
  pendingIncomingNotificationAction.set(kPickup);
  isAnsweringIncoming.set(true);
}

void CallManager::discardPendingIncomingNotificationAction(const QString& note) {
  const std::optional<QString> pending = pendingIncomingNotificationAction.value();
  if (!pending) return;
  logInfo(QStringLiteral("[CallManager] Discarding pending notification action=%1 (%2)").arg(*pending, note));
  clearPendingIncomingNotificationAction();
}

// Runs after a successful warm-up or retry. If there is nothing to act on yet, the action stays
// pending for a later attempt.
QCoro::Task<> CallManager::tryConsumePendingIncomingNotificationAction() {
  const std::optional<QString> pending = pendingIncomingNotificationAction.value();
  if (!pending || !hasIncomingCall.value()) co_return;
  QPointer<CallManager> self(this);
  if (*pending == kPickup) {
    if (!resolveIncomingCallToAnswer()) co_return;
    const CallResult answered = co_await answerCall();
    // An action still pending after answerCall means the answer is waiting again, so the window is
    // not brought forward yet.
    if (!self || !answered.success || pendingIncomingNotificationAction.value()) co_return;
    if (callRoute_.showing && callRoute_.showing()) co_return;
    NotificationWindow::current().showAndFocusWindow();
    openCallRoute();
    co_return;
  }
  // Rejects only when there is a call to reject: an INVITE to answer, an active call, or a second
  // INVITE on the ring's lane.
  if (*pending == QLatin1String("DISCONNECT") || *pending == QLatin1String("DISMISS")) {
    SipAccountLane* lane = incomingLane();
    if (resolveIncomingCallToAnswer() || sip_.activeCall() || (lane && lane->secondaryInviteCall))
      co_await rejectCall();
  }
}

// When both sides have an id, the id alone decides: after declining "A" from a number, "B" from
// the same number is a new ring. Otherwise the numbers are compared, and a blank one does not
// match. An expired record is dropped on the way.
bool CallManager::isSameDeclinedRing(const std::optional<QString>& callId, const std::optional<QString>& callerNumber) {
  if (!declinedRing_) return false;
  if (elapsedNowMs() - declinedRing_->atMs > kDeclinedRingMemoryMs) {
    declinedRing_.reset();
    return false;
  }
  const QString id = trimmedOrEmpty(callId);
  if (!id.isEmpty() && !declinedRing_->callId.isEmpty()) return id == declinedRing_->callId;
  const QString number = trimmedOrEmpty(callerNumber);
  return !number.isEmpty() && !declinedRing_->callerNumber.isEmpty() &&
         phoneNumberMatches(number, declinedRing_->callerNumber);
}

// Counts only declines made before the INVITE, and uses the record up, so one decline rejects one
// INVITE and the caller's next call can ring.
bool CallManager::consumeDeclinedSeededIncoming(const std::optional<QString>& callId,
                                                const std::optional<QString>& callerNumber) {
  if (!declinedRing_ || !declinedRing_->beforeInvite) return false;
  if (!isSameDeclinedRing(callId ? callId : incomingCallId_, callerNumber)) return false;
  declinedRing_.reset();
  return true;
}

// Copies the id and number of the current ring, so it must run while they are still set. A record
// with beforeInvite false still blocks repeated announcements but rejects no INVITE.
void CallManager::markSeededIncomingDeclined(bool beforeInvite) {
  declinedRing_ = DeclinedRing{elapsedNowMs(), trimmedOrEmpty(incomingCallId_),
                               trimmedOrEmpty(incomingCallerNumber.value()), beforeInvite};
}

void CallManager::forgetStaleIncomingDecision(const std::optional<QString>& callId,
                                              const std::optional<QString>& callerNumber) {
  if (isSameDeclinedRing(callId, callerNumber)) return;
  if (declinedRing_) {
    logInfo(QStringLiteral("[CallManager] Clearing stale declined-ring state for new call id=%1 (was %2)")
                .arg(trimmedOrEmpty(callId), declinedRing_->callId));
    declinedRing_.reset();
  }
  const QString id = trimmedOrEmpty(callId);
  // A pending action survives only if the ids are equal and not blank; without an id nothing shows
  // that it was meant for this ring.
  if (id.isEmpty() || id != trimmedOrEmpty(incomingCallId_)) clearPendingIncomingNotificationAction();
}

void CallManager::trackIncomingNotificationCallId(const std::optional<QString>& callId) {
  const QString id = trimmedOrEmpty(callId);
  if (!id.isEmpty() && id != liveIncomingNotificationId()) incomingCallId_ = id;
}

// Must run before the ring's values are cleared. Without a number nothing is stored, as a late
// push is recognised by its number.
void CallManager::rememberSipEndedRing() {
  const QString number = trimmedOrEmpty(incomingCallerNumber.value());
  if (!hasIncomingCall.value() || number.isEmpty()) return;
  lastSipEndedRing_ = SipEndedRing{incomingAccountUserId.value(), elapsedNowMs(), number};
}

// Example: a ring for account 7 ends, and a push for 7 from the same number 9000 ms later is
// dropped; after 10001 ms it counts as a new call. A push for account 9 passes, since the same
// caller may be ringing that account too. If either account is unknown, the number decides.
bool CallManager::isLatePushForSipEndedRing(const NotificationData& data) const {
  if (!lastSipEndedRing_ || elapsedNowMs() - lastSipEndedRing_->endedAtMs > kSipEndedRingMemoryMs) return false;
  const std::optional<qint64> account = accountOf(data);
  if (account && lastSipEndedRing_->accountUserId && *account != *lastSipEndedRing_->accountUserId) return false;
  const QString number = trimmedOrEmpty(data.callerNum);
  return !number.isEmpty() && phoneNumberMatches(number, lastSipEndedRing_->callerNumber);
}

// Returns true when the INVITE has been dealt with here, so the caller must not go on to ring it.
bool CallManager::rejectDeclinedLateInvite(const IncomingCallInfo& call) {
  if (!consumeDeclinedSeededIncoming(incomingCallId_, call.callerNumber)) return false;
  logInfo(QStringLiteral("[CallManager] Rejecting late INVITE — user already declined the seeded ring (account=%1)")
              .arg(call.accountUserId));
  SipAccountLane* lane = sip_.laneForUserId(call.accountUserId);
  // During another call the late INVITE is the lane's second one; it is preferred so that the call
  // in progress is not ended in its place.
  const LaneCallPtr target = lane && lane->secondaryInviteCall ? lane->secondaryInviteCall : sip_.activeCall();
  // 603 is SIP's Decline.
  terminateLaneCall(target, 603);
  clearIncomingCall();
  discardPendingIncomingNotificationAction(QStringLiteral("declined before INVITE"));
  return true;
}

}  // namespace tolvane

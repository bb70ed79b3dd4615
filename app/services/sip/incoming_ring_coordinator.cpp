/*
 * Turns a call announcement or an INVITE into one ringing call, whichever comes first, and brings
 * the SIP account up in between. An announcement runs through the seeding step, which fills the
 * shared ring record, shows the ringing state and starts a warm-up in the background. The INVITE
 * then overwrites the caller and account and decides between ringtone, waiting beep and silence.
 * An action queued on the record is tried after each successful registration and when an INVITE is
 * accepted for display. Coroutines that go on using the object after a wait hold a QPointer to it,
 * because it may be gone when they resume.
 */
#include "services/sip/incoming_ring_coordinator.h"

#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "models/agent_state.h"
#include "models/contact_phone_utils.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/notifications/notification_ports.h"
#include "services/sip/call_contacts.h"
#include "services/sip/incoming_call_alerts.h"
#include "services/sip/incoming_call_answerer.h"
#include "services/sip/incoming_call_caller_cache.h"
#include "services/sip/incoming_call_host.h"
#include "services/sip/incoming_call_record.h"
#include "services/sip/incoming_legs.h"
#include "services/sip/incoming_notification_follower.h"
#include "services/sip/incoming_notification_ids.h"
#include "services/sip/incoming_queue_naming.h"
#include "services/sip/missed_call_suppressor.h"
#include "services/sip/ring_decision_memory.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

#include <QPointer>

namespace tolvane {
namespace {

constexpr qint64 kIncomingSipRetryPeriodMs = 3000;
constexpr qint64 kRetryRegistrationWaitMs = 4000;
constexpr qint64 kWarmUpRegistrationWaitMs = 20000;

const QString kNoAccountText = QStringLiteral("No signed-in account available to take this call.");
const QString kUnreachableText = QStringLiteral("Couldn't connect to the phone service. Check your internet connection.");
const QString kPickup = QStringLiteral("PICKUP");

// Returns the text as it came, untrimmed, and turns blank text into none, so " Sales " stays "
// Sales " while "  " counts as missing.
std::optional<QString> unlessBlank(const std::optional<QString>& text) {
  return trimmedOrEmpty(text).isEmpty() ? std::nullopt : text;
}

std::optional<qint64> accountOf(const NotificationData& data) {
  return data.accountUserId ? data.accountUserId->truncated() : std::nullopt;
}

std::optional<qint64> queueIdOf(const NotificationData& data) {
  return data.queueId ? data.queueId->truncated() : std::nullopt;
}

QString accountText(std::optional<qint64> account) {
  return account ? QString::number(*account) : QStringLiteral("none");
}

// The organization code, extension route and password must all be non-blank after trimming; one
// missing value makes the account unfit to register.
bool hasCredentials(const std::optional<UserModel>& user) {
  return user && user->organization && !user->organization->code.trimmed().isEmpty() &&
         !user->extensionRoute.trimmed().isEmpty() && !user->softphonePassword.trimmed().isEmpty();
}

bool coordinatorSeesTransfer(const AppCallState& s) {
  return s.transferType != TransferType::None && isInProgress(s.transferStatus);
}

}  // namespace

QCoro::Task<> IncomingRingCoordinator::announce(NotificationData announcement) {
  const std::optional<qint64> account = accountOf(announcement);
  if (!account || !AccountSessionService::instance().session(*account)) {
    logInfo(QStringLiteral("[CallManager] Ignoring incoming-call announcement for account=%1: not signed in here")
                .arg(accountText(account)));
    co_return;
  }
  IncomingCallRecord& ring = parts_.ring;
  QPointer<IncomingRingCoordinator> self(this);
  // Read before seeding, which raises the flag itself. Without this copy a repeated announcement
  // would look like a new ring and start the ringtone again.
  const bool ringingBefore = ring.hasIncomingCall.value();
  QCoro::Task<> seeding = seedFromNotification(std::move(announcement), true);
  co_await std::move(seeding);
  // The ringtone is left alone when the ring was already there, when seeding refused the call, or
  // when an answer is already under way.
  if (!self || ringingBefore || !ring.hasIncomingCall.value() || ring.isAnsweringIncoming.value()) co_return;
  // The ringing screen comes up with its ringtone now; the INVITE that follows keeps both.
  if (!parts_.legs.sipCallReady()) {
    parts_.host.openCallRoute();
    ring.incomingRingtoneSilenced.set(false);
    parts_.host.playIncomingRingtone();
  }
}

// Fills the ring record from a notification and shows the call as ringing. Refusals come first and
// leave the record untouched, so a call that has ended, was declined or is already over in SIP
// does not ring again. It awaits nothing itself, so the record is complete when the caller
// resumes.
QCoro::Task<> IncomingRingCoordinator::seedFromNotification(NotificationData data, bool postSystemBanner) {
  if (!data.isCallNotification() || data.callType == QLatin1String("Outgoing") || data.isCallEndedNotification() ||
      data.isCallAnsweredNotification())
    co_return;
  IncomingCallRecord& ring = parts_.ring;
  const QString callId = trimmedOrEmpty(data.callId);
  if (MissedCallNotificationSuppressor::shouldSuppress(data)) {
    logInfo(QStringLiteral("[CallManager] Ignoring seed for ended/handled call ") + callId);
    co_return;
  }
  if (parts_.memory.isSameDeclinedRing(data.callId, data.callerNum)) {
    logInfo(QStringLiteral("[CallManager] Ignoring seed for already-declined call ") + callId);
    co_return;
  }
  if (parts_.memory.isLatePushForSipEndedRing(data)) {
    logInfo(QStringLiteral("[CallManager] Ignoring seed ") + callId + QStringLiteral(" — SIP already ended this ring"));
    co_return;
  }
  // Runs after the checks above have consulted the remembered decisions; a ring they refuse
  // returns before anything is forgotten or the ring is given a new id.
  parts_.memory.forgetStaleDecision(data.callId, data.callerNum);
  trackNotificationCallId(data.callId);
  const AppCallState shown = sip_.callState.value();
  const bool outgoingUnderWay =
      shown.isOutgoing() && (shown.status == CallStatus::Connecting || shown.status == CallStatus::Ringing);
  // A call being dialled or talked on keeps the screen: the notification's id has been tracked by
  // now, but neither the ring record nor the shown state is changed.
  if (outgoingUnderWay || shown.status == CallStatus::Established) co_return;

  QString number = data.resolvedRemoteNumberForSeed();
  // A number already on screen is better than "Unknown": if the notification resolves to "Unknown"
  // while 201 is shown, the ring uses 201.
  if (number == QLatin1String("Unknown") && unlessBlank(shown.remoteNumber)) number = *shown.remoteNumber;
  // The name falls back step by step: the notification's own, the cached contact for the number,
  // the number itself if it is usable as a display name, and last the name on screen.
  std::optional<QString> name = data.resolvedRemoteDisplayNameForSeed();
  if (!name) name = CallContacts::current().cachedDisplayName(number);
  if (!name && ContactPhoneUtils::isUsableDisplayName(number)) name = number;
  if (!name) name = shown.remoteName;

  const std::optional<qint64> account = accountOf(data);
  if (ring.hasIncomingCall.value()) {
    // The call is known already (an earlier announcement, or its INVITE): only gaps are filled.
    if (trimmedOrEmpty(ring.incomingCallerNumber.value()).isEmpty()) ring.incomingCallerNumber.set(number);
    if (trimmedOrEmpty(ring.incomingCallerName.value()).isEmpty() && name) ring.incomingCallerName.set(name);
    if (account) mergeAccountHint(*account, data.accountName, data.accountEmail);
    mergeQueueHint(account, data.queueName, data.calledDid, queueIdOf(data), nullptr);
  } else {
    // These fields are set directly because mergeAccountHint does nothing until hasIncomingCall is
    // true. The flag is raised last, so whoever acts on it finds the caller and account filled in,
    // and the queue merge before it does not repost a notification for a ring that is still being
    // built.
    ring.incomingCallerNumber.set(number);
    ring.incomingCallerName.set(name);
    if (account) ring.incomingAccountUserId.set(account);
    if (unlessBlank(data.accountName)) ring.incomingAccountName.set(data.accountName);
    if (unlessBlank(data.accountEmail)) ring.incomingAccountEmail.set(data.accountEmail);
    mergeQueueHint(account, data.queueName, data.calledDid, queueIdOf(data), nullptr);
    ring.hasIncomingCall.set(true);
  }
  // The record wins over this notification, so a later announcement with poorer data does not
  // replace a better name or number in the cache.
  const std::optional<QString> cachedName = ring.incomingCallerName.value() ? ring.incomingCallerName.value() : name;
  const std::optional<QString> cachedNumber =
      ring.incomingCallerNumber.value() ? ring.incomingCallerNumber.value() : number;
  IncomingCallCallerCache::save(data.callId, cachedName, cachedNumber);
  mergeQueueHint(ring.incomingAccountUserId.value(), data.queueName, data.calledDid, queueIdOf(data), nullptr);

  // Starts from a copy of the shown state, so fields not set here keep their values.
  AppCallState ringing = shown;
  ringing.status = CallStatus::Ringing;
  ringing.direction = CallDirection::Incoming;
  ringing.remoteNumber = number;
  ringing.remoteName = name;
  parts_.host.setCallState(ringing);
  syncAwaitingSipWhenSipReady();
  if (number != QLatin1String("Unknown")) parts_.host.nameRemoteFromContacts(number, name);
  // The system banner is for a user who cannot see the ring: it is skipped when the app is in the
  // foreground or the ringing screen is visible.
  if (postSystemBanner && !parts_.notification.isAppInForeground() && !parts_.notification.isRingingScreenVisible()) {
    IncomingCallAlerts::current().forgetIncomingAlert();
    [[maybe_unused]] auto posting = parts_.notification.show();
  }
  const std::optional<qint64> warmAccount = account ? account : ring.incomingAccountUserId.value();
  // Not awaited, because a warm-up can wait 20 s for registration and announce() starts the
  // ringtone only after seeding returns. Unforced, so it joins a warm-up already running for the
  // same account.
  [[maybe_unused]] auto warming = warmSip(warmAccount, false);
}

// The first account known for a ring wins. With account 7 recorded, a hint for 9 is dropped; with
// none recorded, 9 is taken. A hint for the same account may still update the name and email, but
// blank values never erase stored ones.
void IncomingRingCoordinator::mergeAccountHint(qint64 accountUserId, std::optional<QString> name,
                                               std::optional<QString> email) {
  IncomingCallRecord& ring = parts_.ring;
  if (!ring.hasIncomingCall.value()) return;
  const std::optional<qint64> known = ring.incomingAccountUserId.value();
  if (known && *known != accountUserId) return;
  ring.incomingAccountUserId.set(accountUserId);
  if (unlessBlank(name)) ring.incomingAccountName.set(name);
  if (unlessBlank(email)) ring.incomingAccountEmail.set(email);
}

void IncomingRingCoordinator::mergeQueueHint(std::optional<qint64> accountUserId, std::optional<QString> queueText,
                                             std::optional<QString> calledDid, std::optional<qint64> queueId,
                                             const SipCallView* call) {
  IncomingCallRecord& ring = parts_.ring;
  // The first queue name found is kept, so this can be called again with each new source of hints.
  if (!ring.incomingQueueName.value().value_or(QString()).trimmed().isEmpty()) return;
  const std::optional<qint64> account = accountUserId ? accountUserId : ring.incomingAccountUserId.value();
  const std::optional<QString> name =
      resolveIncomingQueueName(QueueAccount::forAccount(account), calledDid, queueText, queueId, call);
  if (!name) return;
  ring.incomingQueueName.set(name);
  // The notification's heading names the queue now.
  if (ring.hasIncomingCall.value()) [[maybe_unused]] auto reposting = parts_.notification.repost();
}

// Keeps overlapping warm-ups from repeating each other. An unforced request waits for the running
// one if either side names no account or both name the same; a forced request or another account
// starts its own run and becomes the one that later requests join.
QCoro::Task<> IncomingRingCoordinator::warmSip(std::optional<qint64> accountUserId, bool force) {
  if (warmUpInFlight_ && !force &&
      (!accountUserId || !warmUpAccountUserId_ || accountUserId == warmUpAccountUserId_)) {
    // Copied out before waiting, since warmUpInFlight_ may be reset or replaced by then.
    const Completion running = warmUpInFlight_->done;
    co_await running;
    co_return;
  }
  const quint64 id = ++warmUpSerial_;
  const Completion done;
  warmUpInFlight_ = WarmUp{id, done};
  if (accountUserId) warmUpAccountUserId_ = accountUserId;
  QPointer<IncomingRingCoordinator> self(this);
  QCoro::Task<> body = warmBody(accountUserId, force);
  co_await std::move(body);
  // The handle is a local, so those waiting are released even if the coordinator was destroyed
  // meanwhile. warmBody catches standard exceptions itself, so a failed attempt gets here too.
  done.complete();
  // Only the latest run clears the record. If run 1 for account 7 is overtaken by run 2 for
  // account 9, run 1 finds id 2 here and leaves it in place.
  if (self && warmUpInFlight_ && warmUpInFlight_->id == id) {
    warmUpInFlight_.reset();
    warmUpAccountUserId_.reset();
  }
}

// Goes from stored sessions to credentials to registration, then carries out a queued action. A
// missing session ends the attempt with an error text; missing credentials, a registration timeout
// or an exception also arm the retry loop, as long as a ring is still waiting for its call.
QCoro::Task<> IncomingRingCoordinator::warmBody(std::optional<qint64> accountUserId, bool force) {
  IncomingCallRecord& ring = parts_.ring;
  QPointer<IncomingRingCoordinator> self(this);
  try {
    AccountSessionService& sessions = AccountSessionService::instance();
    // With no session in memory, for instance when the app has only just started, the stored ones
    // are loaded before giving up.
    if (sessions.allSessions().isEmpty()) {
      co_await sessions.bootstrapFromStorage();
      if (!self) co_return;
      AuthService::instance().syncUserFromActiveSession();
      if (sessions.allSessions().isEmpty()) {
        logInfo(QStringLiteral("[CallManager] warmSipForIncomingNotification skipped — no sessions"));
        reportSetupError(kNoAccountText);
        co_return;
      }
    }
    // Read after the sessions are loaded, so an account recorded on the ring during that wait is
    // still picked up. With no account at all, the active lane is used and the credentials step is
    // skipped.
    const std::optional<qint64> account = accountUserId ? accountUserId : ring.incomingAccountUserId.value();
    logInfo(QStringLiteral("[CallManager] warmSipForIncomingNotification prefer=%1 force=%2")
                .arg(accountText(account), force ? QStringLiteral("true") : QStringLiteral("false")));
    SipAccountLane* lane = account ? sip_.laneForUserId(*account) : sip_.activeLane();
    // Sampled before ensureRegistered, which may change it. Only a lane that already counted as
    // registered is refreshed below; one that has just registered needs no second round.
    const bool registeredBefore = lane && lane->registrationStatus.value() == RegistrationStatus::Registered;
    if (ring.hasIncomingCall.value() && parts_.legs.sipSessionLive()) ring.awaitingSipForIncoming.set(false);
    if (account) {
      const bool ready = co_await ensureCredentialsForWarmUp(*account);
      if (!self) co_return;
      if (!ready) {
        reportSetupError(kUnreachableText);
        armRetryLoop();
        co_return;
      }
    }
    co_await sip_.ensureRegistered(force, account, true);
    if (!self) co_return;
    if (registeredBefore) {
      co_await sip_.refreshRegistration(account);
      if (!self) co_return;
    }
    // Done before the wait for registration, so the ringing state is back on screen during those
    // seconds and not only after them.
    reconcileAfterSipReady();
    const bool registered = co_await sip_.waitUntilRegistered(account, kWarmUpRegistrationWaitMs);
    if (!self) co_return;
    // A call that is ready in SIP counts as success even if the registration status has not come
    // through in time.
    if (!registered && !parts_.legs.sipCallReady()) {
      logInfo(QStringLiteral("[CallManager] SIP did not register in time for incoming call (account=%1)")
                  .arg(accountText(account)));
      if (ring.hasIncomingCall.value()) {
        reportSetupError(kUnreachableText);
        armRetryLoop();
      }
      co_return;
    }
    ring.incomingSetupError.set(std::nullopt);
    cancelRetryLoop();
    syncAwaitingSipWhenSipReady();
    co_await tryConsumePendingAction();
  } catch (const std::exception& e) {
    logError(QStringLiteral("[CallManager] warmSipForIncomingNotification failed"), {.error = QString::fromUtf8(e.what())});
    if (self && !parts_.legs.sipCallReady() && ring.hasIncomingCall.value()) {
      reportSetupError(kUnreachableText);
      armRetryLoop();
    }
  }
}

// Returns whether the account can register, asking the server for its profile only if the stored
// session lacks something. A failed request is logged and reported as false, not thrown, so the
// warm-up treats it like credentials that are still missing.
QCoro::Task<bool> IncomingRingCoordinator::ensureCredentialsForWarmUp(qint64 accountUserId) {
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

// The error text is set only while a ring waits for its SIP call; once the call is there or the
// ring is gone, a late failure stays silent.
void IncomingRingCoordinator::reportSetupError(const QString& text) {
  if (parts_.ring.hasIncomingCall.value() && !parts_.legs.sipCallReady())
    parts_.ring.incomingSetupError.set(translate(text));
}

void IncomingRingCoordinator::armRetryLoop() {
  // A running timer is left as it is, since starting it again on every failure would keep pushing
  // the next attempt back.
  if (!parts_.ring.hasIncomingCall.value() || parts_.legs.sipCallReady() || retryTimer_.isActive()) return;
  retryTimer_.start(
      kIncomingSipRetryPeriodMs, [this] { [[maybe_unused]] auto tick = onRetryTick(); }, true);
}

QCoro::Task<> IncomingRingCoordinator::onRetryTick() {
  IncomingCallRecord& ring = parts_.ring;
  if (!ring.hasIncomingCall.value() || parts_.legs.sipCallReady()) {
    cancelRetryLoop();
    co_return;
  }
  logInfo(QStringLiteral("[CallManager] Retrying SIP registration for incoming call"));
  QPointer<IncomingRingCoordinator> self(this);
  const std::optional<qint64> account = ring.incomingAccountUserId.value();
  co_await sip_.ensureRegistered(false, account, true);
  if (!self) co_return;
  // This wait of 4000 ms is longer than the 3000 ms period: a tick begun at 0 may still be waiting
  // when the next begins at 3000. The ring is therefore checked again afterwards, as it may have
  // ended or been served by then.
  const bool registered = co_await sip_.waitUntilRegistered(account, kRetryRegistrationWaitMs);
  if (!self || !ring.hasIncomingCall.value() || !(registered || parts_.legs.sipCallReady())) co_return;
  ring.incomingSetupError.set(std::nullopt);
  cancelRetryLoop();
  syncAwaitingSipWhenSipReady();
  co_await tryConsumePendingAction();
}

// Starts over at once without waiting for the next tick. Forcing matters here: an unforced warm-up
// would only join the attempt already running. The loop stopped here is armed again by the warm-up
// if it fails.
QCoro::Task<> IncomingRingCoordinator::retryConnection() {
  if (!parts_.ring.hasIncomingCall.value()) co_return;
  parts_.ring.incomingSetupError.set(std::nullopt);
  cancelRetryLoop();
  const std::optional<qint64> account = parts_.ring.incomingAccountUserId.value();
  co_await warmSip(account, true);
}

void IncomingRingCoordinator::syncAwaitingSipWhenSipReady() {
  if (parts_.ring.awaitingSipForIncoming.value() && parts_.legs.sipSessionLive())
    parts_.ring.awaitingSipForIncoming.set(false);
}

// Puts the ringing state back if it was lost while SIP came up. An established call is never
// overwritten, and an incoming ring that still shows a number or name is kept. Otherwise the state
// is rebuilt from the record: with 201 recorded and an idle screen, 201 is shown ringing again.
void IncomingRingCoordinator::reconcileAfterSipReady() {
  IncomingCallRecord& ring = parts_.ring;
  if (!ring.hasIncomingCall.value() || sip_.callState.value().status == CallStatus::Established) return;
  syncAwaitingSipWhenSipReady();
  const AppCallState& shown = sip_.callState.value();
  if (shown.status == CallStatus::Ringing && shown.isIncoming() &&
      (unlessBlank(shown.remoteNumber) || unlessBlank(shown.remoteName))) {
    ring.awaitingSipForIncoming.set(false);
    return;
  }
  AppCallState fresh;
  fresh.status = CallStatus::Ringing;
  fresh.direction = CallDirection::Incoming;
  fresh.remoteNumber = ring.incomingCallerNumber.value();
  fresh.remoteName = ring.incomingCallerName.value();
  parts_.host.setCallState(fresh);
}

void IncomingRingCoordinator::discardPendingAction(const QString& note) {
  const std::optional<QString> pending = parts_.ring.pendingIncomingNotificationAction.value();
  if (!pending) return;
  logInfo(QStringLiteral("[CallManager] Discarding pending notification action=%1 (%2)").arg(*pending, note));
  parts_.ring.clearPendingAction();
}

// Carries out the queued answer or decline if there is a call to apply it to. If there is none
// yet, the action stays queued and the next caller of this method tries again, which is why it can
// be called at any time.
QCoro::Task<> IncomingRingCoordinator::tryConsumePendingAction() {
  const std::optional<QString> pending = parts_.ring.pendingIncomingNotificationAction.value();
  if (!pending || !parts_.ring.hasIncomingCall.value()) co_return;
  QPointer<IncomingRingCoordinator> self(this);
  if (*pending == kPickup) {
    if (!parts_.legs.resolveToAnswer()) co_return;
    const CallResult answered = co_await answerer_.answer();
    // The window is brought forward only after a successful answer that left nothing queued; an
    // action still present here means the matter is not settled.
    if (!self || !answered.success || parts_.ring.pendingIncomingNotificationAction.value()) co_return;
    if (parts_.host.callRouteShowing()) co_return;
    NotificationWindow::current().showAndFocusWindow();
    parts_.host.openCallRoute();
    co_return;
  }
  if (*pending == QLatin1String("DISCONNECT") || *pending == QLatin1String("DISMISS")) {
    SipAccountLane* lane = parts_.legs.lane();
    // A decline needs less than an answer: besides a call that could be answered, an active call
    // or a second INVITE on the lane is enough to act on.
    if (parts_.legs.resolveToAnswer() || sip_.activeCall() || (lane && lane->legs().secondaryInviteCall()))
      co_await answerer_.reject();
  }
}

void IncomingRingCoordinator::trackNotificationCallId(const std::optional<QString>& callId) {
  const QString id = trimmedOrEmpty(callId);
  // A blank id or the generic live one does not identify a call, so the ring keeps the id it has.
  if (!id.isEmpty() && id != liveIncomingNotificationId()) parts_.ring.nameIncomingCall(id);
}

bool IncomingRingCoordinator::rejectDeclinedLateInvite(const IncomingCallInfo& call) {
  // The decline is matched by the ring's tracked id and the INVITE's number, so this must run
  // before the record is cleared or refilled.
  if (!parts_.memory.consumeDeclinedBeforeInvite(parts_.ring.incomingCallId(), call.callerNumber)) return false;
  logInfo(QStringLiteral("[CallManager] Rejecting late INVITE — user already declined the seeded ring (account=%1)")
              .arg(call.accountUserId));
  terminateLaneCall(parts_.legs.inviteLeg(call.accountUserId), 603);
  parts_.host.clearIncomingCall();
  discardPendingAction(QStringLiteral("declined before INVITE"));
  return true;
}

bool IncomingRingCoordinator::autoRejectForAgentState(const IncomingCallInfo& call) {
  const std::optional<UserModel> account = AccountSessionService::instance().session(call.accountUserId);
  // An account without a session counts as offline, so its call is declined unless a pickup is
  // queued.
  const QString raw = account ? account->agentState : QStringLiteral("offline");
  // An answer the user already gave wins over the agent state.
  if (agentStateFromApi(raw) == AgentState::Online || parts_.ring.pendingIncomingNotificationAction.value() == kPickup)
    return false;
  logInfo(QStringLiteral("[CallManager] Auto-reject incoming call: agent_state=%1 account=%2 number=%3")
              .arg(raw)
              .arg(call.accountUserId)
              .arg(call.callerNumber));
  terminateLaneCall(parts_.legs.inviteLeg(call.accountUserId), 603);
  parts_.host.clearIncomingCall();
  discardPendingAction(QStringLiteral("agent offline account=%1").arg(call.accountUserId));
  return true;
}

// Decides what an INVITE does to the screen and the sound. Calls to be declined are dealt with
// first, before the record is touched. During a transfer or an outgoing attempt only the display
// and the queued action are dropped; the SIP leg itself is not ended here.
void IncomingRingCoordinator::onIncomingCall(const IncomingCallInfo& call) {
  if (rejectDeclinedLateInvite(call) || autoRejectForAgentState(call)) return;
  IncomingCallRecord& ring = parts_.ring;
  const AppCallState shown = sip_.callState.value();
  if (coordinatorSeesTransfer(shown)) {
    logInfo(QStringLiteral("[CallManager] Ignoring incoming UI during transfer/consultation"));
    discardPendingAction(QStringLiteral("transfer/consultation in progress"));
    return;
  }
  if (shown.isOutgoing() && (shown.status == CallStatus::Connecting || shown.status == CallStatus::Ringing)) {
    logWarning(QStringLiteral("[CallManager] Ignoring incoming ringtone trigger while outbound call is in progress"),
               {.showStack = false});
    discardPendingAction(QStringLiteral("outbound call in progress"));
    ring.awaitingSipForIncoming.set(false);
    return;
  }
  logInfo(QStringLiteral("[CallManager] Incoming call received user=%1 number: %2, name: %3")
              .arg(call.accountUserId)
              .arg(call.callerNumber, call.callerName));
  // Must be read before the flag is raised below: it tells an announced ring, which keeps its name
  // and sound, from one that starts with this INVITE.
  const bool seeded = ring.hasIncomingCall.value();
  ring.awaitingSipForIncoming.set(false);
  cancelRetryLoop();
  ring.incomingSetupError.set(std::nullopt);
  const std::optional<QString> sipName = nonEmptyOrNone(call.callerName);
  // The INVITE is the authority on account and number, so these overwrite the announcement's
  // hints; a blank account name or email even clears what was there.
  ring.incomingAccountUserId.set(call.accountUserId);
  ring.incomingAccountName.set(nonEmptyOrNone(call.accountName));
  ring.incomingAccountEmail.set(nonEmptyOrNone(call.accountEmail));
  ring.incomingCallerNumber.set(call.callerNumber);
  // Only a ring announced before its INVITE has a name of its own yet; what is left from an answered call
  // names another caller.
  ring.incomingCallerName.set(bestIncomingCallerName(
      call.callerNumber, {.directoryName = CallContacts::current().cachedDisplayName(call.callerNumber),
                          .currentName = seeded ? ring.incomingCallerName.value() : std::nullopt,
                          .sipName = sipName}));
  const LaneCallPtr sipCall = parts_.legs.inviteLeg(call.accountUserId);
  // For a ring without an announcement the flag is still down here, so finding the queue does not
  // repost a notification.
  nameQueueFromInvite(sipCall, call.callerNumber, sipName);
  // While an answer is under way the call is not turned back into a waiting ring.
  if (!ring.isAnsweringIncoming.value()) ring.hasIncomingCall.set(true);
  nameQueueFromInvite(sipCall, call.callerNumber, sipName);
  logDebug(QStringLiteral("[CallManager] Incoming banner: ") + incomingCallHeading(ring.receiver()));
  // During a conversation the ringtone gives way to a beep, and a toast is shown only when the app
  // is in the background. The toast falls back to the INVITE's caller name, and to an empty call
  // id if no leg is found.
  if (shown.status == CallStatus::Established) {
    logInfo(QStringLiteral("[CallManager] Call waiting — beep every 5s; answer blocked until current call ends"));
    [[maybe_unused]] auto stopping = parts_.host.stopRingtone();
    if (parts_.legs.waitingOnEstablishedCall()) parts_.host.playCallWaitingBeep();
    if (!parts_.notification.isAppInForeground()) {
      const QString caller =
          trimmedOrEmpty(ring.incomingCallerName.value()).isEmpty() ? call.callerName : *ring.incomingCallerName.value();
      [[maybe_unused]] auto notifying =
          parts_.notification.showCallWaitingToast(call.accountEmail, call.accountName, call.accountUserId, caller,
                                                   call.callerNumber, sipCall ? sipCall->id() : QString());
    }
  } else {
    parts_.host.openCallRoute();
    // An announced ring already has its screen and sound, and a queued action means the user has
    // decided; both get only a better name. Announcement then INVITE takes this branch, an INVITE
    // alone the one below.
    if (ring.pendingIncomingNotificationAction.value() || seeded) {
      logInfo(ring.pendingIncomingNotificationAction.value()
                  ? QStringLiteral("[CallManager] INVITE arrived with a queued user action — skipping ringtone/banner")
                  : QStringLiteral(
                        "[CallManager] INVITE arrived for seeded incoming — keeping existing notification/ringtone"));
      [[maybe_unused]] auto naming = parts_.host.nameCallerFromInvite(call.callerNumber, sipName);
    } else {
      [[maybe_unused]] auto ringing = ringAfterNaming(call.callerNumber, sipName);
    }
  }
  // Comes last because an answer needs the record and the leg in place; a pickup queued during the
  // announcement is carried out here.
  [[maybe_unused]] auto consuming = tryConsumePendingAction();
}

// Takes its texts by value, since it is not awaited and outlives the caller's arguments.
QCoro::Task<> IncomingRingCoordinator::ringAfterNaming(QString number, std::optional<QString> sipName) {
  QPointer<IncomingRingCoordinator> self(this);
  QCoro::Task<> naming = parts_.host.nameCallerFromInvite(std::move(number), std::move(sipName));
  co_await std::move(naming);
  // The ring may have been decided or gone while the name was looked up.
  if (!self || !parts_.ring.hasIncomingCall.value()) co_return;
  parts_.ring.incomingRingtoneSilenced.set(false);
  parts_.host.playIncomingRingtone();
}

void IncomingRingCoordinator::nameQueueFromInvite(const LaneCallPtr& call, const QString& number,
                                                  const std::optional<QString>& sipName) {
  IncomingCallRecord& ring = parts_.ring;
  const auto blank = [](const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); };
  const SipCallView view = call ? call->callView() : SipCallView{};
  const FromQueue from = queueFromSipInvite(nonEmptyOrNone(number), sipName, view);
  if (!blank(from.fromDisplay) && blank(ring.incomingFromDisplayName.value()))
    ring.incomingFromDisplayName.set(from.fromDisplay->trimmed());
  // Setting the name here makes the mergeQueueHint below return at once; only if the INVITE gave
  // no queue does that call try the account's own data. It gets a null call when there is no leg,
  // not the empty view used for parsing.
  if (from.queueName && blank(ring.incomingQueueName.value())) ring.incomingQueueName.set(from.queueName);
  mergeQueueHint(ring.incomingAccountUserId.value(), ring.incomingQueueName.value(), std::nullopt, std::nullopt,
                 call ? &view : nullptr);
}

}  // namespace tolvane

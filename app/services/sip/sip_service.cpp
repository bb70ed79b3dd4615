/*
 * Keeps one SIP lane per signed-in account and presents them to the rest of the application as a
 * single phone. syncLanes() matches lanes_ to the account sessions, wires each lane's callbacks to
 * this service's own and renews the mirrors. Call state and remote stream follow the lane in
 * focus, or the active account's lane when none is; registration status follows the active
 * account's lane. Registering goes through ensureRegistered(), which lets callers share a running
 * attempt. Lanes are held by shared pointers, because coroutines may still be using one after it
 * has left lanes_.
 */
#include "services/sip/sip_service.h"

#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "services/account_session_service.h"
#include "services/sip/sip_account_lane.h"

#include <stdexcept>

namespace tolvane {

// A null session service means the shared instance, which sessions() looks up on use.
SipService::SipService() : SipService(nullptr) {}

SipService::SipService(AccountSessionService* sessions) : sessions_(sessions) {
  // callStatus is derived from callState here, so code that changes the state sets callState
  // alone.
  QObject::connect(&callState, &ObservableBase::changed, this, [this] { callStatus.set(callState.value().status); });
}

SipService::~SipService() {
  QObject::disconnect(callStateWatch_);
  QObject::disconnect(registrationWatch_);
}

SipService& SipService::instance() { return Registry::instance().service<SipService>(); }

void SipService::reportConnectivity(quint32 kinds) {
  // A repeated report of the same kinds is dropped, so the lanes don't react to a network change
  // that didn't happen.
  if (lastConnectivity_ == kinds) return;
  lastConnectivity_ = kinds;
  for (SipAccountLane* lane : lanes()) lane->notifyNetworkChanged();
}

AccountSessionService& SipService::sessions() const {
  return sessions_ ? *sessions_ : AccountSessionService::instance();
}

// The pointers are borrowed: they hold until syncLanes or tearDownAll drops a lane, so don't keep
// them across a co_await.
std::vector<SipAccountLane*> SipService::lanes() const {
  std::vector<SipAccountLane*> all;
  for (const auto& lane : lanes_) all.push_back(lane.get());
  return all;
}

std::shared_ptr<SipAccountLane> SipService::sharedLane(qint64 accountUserId) const {
  for (const auto& lane : lanes_)
    if (lane->accountUserId() == accountUserId) return lane;
  return nullptr;
}

SipAccountLane* SipService::laneForUserId(qint64 accountUserId) const { return sharedLane(accountUserId).get(); }

SipAccountLane* SipService::activeLane() const {
  const auto active = sessions().activeUserIdValue();
  return active ? laneForUserId(*active) : nullptr;
}

// Focus wins over the active account, so a call stays on screen when the user switches accounts
// during it.
SipAccountLane* SipService::uiCallLane() const { return focused_ ? focused_.get() : activeLane(); }

void SipService::focusCallSession(SipAccountLane& lane) {
  // A lane that is no longer in lanes_ gives null here, and uiCallLane then falls back to the
  // active account.
  focused_ = sharedLane(lane.accountUserId());
  mirrorCallState();
}

void SipService::focusCallSessionForActiveAccount() {
  if (SipAccountLane* lane = activeLane()) focusCallSession(*lane);
}

void SipService::clearCallSessionIf(const SipAccountLane& lane) {
  // The end of a call on a lane in the background must not take the focus from the one shown.
  if (focused_.get() != &lane) return;
  focused_.reset();
  mirrorCallState();
}

// Goes through the lane when there is one, since the mirror copies from it and a value set here
// alone would be overwritten at its next change.
void SipService::setUiCallState(const AppCallState& state) {
  if (SipAccountLane* lane = uiCallLane())
    lane->showCallState(state);
  else
    callState.set(state);
}

LaneAgent& SipService::helper() const {
  SipAccountLane* lane = activeLane();
  if (!lane) throw std::logic_error("SIP: no active account lane");
  return lane->helper();
}

LaneCallPtr SipService::activeCall() const {
  SipAccountLane* lane = uiCallLane();
  if (!lane) return nullptr;
  return lane->legs().shownCall();
}

void SipService::setActiveCallOverride(LaneCallPtr call) {
  if (SipAccountLane* lane = uiCallLane()) lane->pinShownCall(std::move(call));
}

void SipService::markExpectingSecondaryCall() {
  if (SipAccountLane* lane = uiCallLane()) lane->expectSecondaryCall(true);
}

void SipService::clearExpectingSecondaryCall() {
  if (SipAccountLane* lane = uiCallLane()) lane->expectSecondaryCall(false);
}

void SipService::mirrorCallState() {
  // The watch on the former lane goes first; otherwise two lanes would write to the same mirror.
  QObject::disconnect(callStateWatch_);
  SipAccountLane* lane = uiCallLane();
  if (!lane) {
    callState.set(AppCallState::idle());
    remoteStream.set(nullptr);
  } else {
    callState.set(lane->callState().value());
    remoteStream.set(lane->legs().remoteStream());
    callStateWatch_ = QObject::connect(&lane->callState(), &ObservableBase::changed, this, [this, lane] {
      // Checked again on each change, because the active account can switch without this watch
      // having been renewed.
      if (uiCallLane() == lane) callState.set(lane->callState().value());
    });
  }
}

void SipService::mirrorRegistration() {
  QObject::disconnect(registrationWatch_);
  // Uses the active lane, not the focused one: a call on another account must not change the
  // registration shown for this one.
  SipAccountLane* lane = activeLane();
  if (!lane) {
    registrationStatus.set(RegistrationStatus::Unregistered);
    return;
  }
  registrationStatus.set(lane->registrationStatus.value());
  registrationWatch_ = QObject::connect(&lane->registrationStatus, &ObservableBase::changed, this, [this, lane] {
    if (activeLane() == lane) registrationStatus.set(lane->registrationStatus.value());
  });
}

void SipService::wire(SipAccountLane& lane) {
  // The handlers are stored in the lane itself, so they capture a plain pointer; a shared one
  // would make the lane keep itself alive.
  SipAccountLane* self = &lane;
  LaneCallbacks& forward = lane.callbacks;
  forward.onOutgoingCallProgress = [this, self](std::optional<int> code) {
    focusCallSession(*self);
    if (callbacks.onOutgoingCallProgress) callbacks.onOutgoingCallProgress(code);
  };
  forward.onIncomingCall = [this, self](const IncomingCallInfo& call) {
    SipAccountLane* shown = uiCallLane();
    // An incoming call stays in the background just when another lane has an established call. If
    // that lane is idle or still ringing, the new call takes the focus.
    if (shown && shown != self && shown->callState().value().status == CallStatus::Established) {
      if (callbacks.onOtherLineIncomingCall) callbacks.onOtherLineIncomingCall(*self, call);
      return;
    }
    focusCallSession(*self);
    if (callbacks.onIncomingCall) callbacks.onIncomingCall(call);
  };
  forward.onCallWaitingPromotedToPrimary = [this, self] {
    if (callbacks.onCallWaitingPromotedToPrimary) callbacks.onCallWaitingPromotedToPrimary(*self);
  };
  forward.onCallEstablished = [this, self] {
    focusCallSession(*self);
    if (callbacks.onCallEstablished) callbacks.onCallEstablished();
  };
  forward.onCallConfirmed = [this, self] {
    focusCallSession(*self);
    if (callbacks.onCallConfirmed) callbacks.onCallConfirmed();
  };
  forward.onCallEnded = [this, self] {
    // Told before the focus is cleared, so the listener still finds the ended call's lane through
    // uiCallLane().
    if (callbacks.onCallEnded) callbacks.onCallEnded(*self);
    clearCallSessionIf(*self);
  };
  forward.onSecondaryCallConnected = [this, self](LaneCallPtr call) {
    focusCallSession(*self);
    if (callbacks.onSecondaryCallConnected) callbacks.onSecondaryCallConnected(std::move(call));
  };
  forward.onSecondaryCallEnded = [this] {
    if (callbacks.onSecondaryCallEnded) callbacks.onSecondaryCallEnded();
  };
  forward.onTransferAccepted = [this]() -> QCoro::Task<> {
    if (callbacks.onTransferAccepted) return callbacks.onTransferAccepted();
    // The caller awaits the result, so without a listener it gets a task that finishes at once.
    return []() -> QCoro::Task<> { co_return; }();
  };
  forward.onConferenceHostLegEnded = [this] {
    if (callbacks.onConferenceHostLegEnded) callbacks.onConferenceHostLegEnded();
  };
  forward.onRemoteStream = [this, self](rtc::StreamPtr stream) {
    // A stream from a lane not shown is passed over here; mirrorCallState reads it from the lane's
    // legs when that lane gains the focus.
    if (uiCallLane() == self) remoteStream.set(std::move(stream));
  };
}

// Can be repeated freely, since wire() assigns the handlers rather than adding to them.
void SipService::rewire() {
  for (const auto& lane : lanes_) wire(*lane);
}

QCoro::Task<> SipService::syncLanes() {
  const QList<UserModel> accounts = sessions().allSessions();
  for (const UserModel& account : accounts) {
    auto lane = sharedLane(account.id);
    if (!lane) {
      lane = std::make_shared<SipAccountLane>(account.id, account);
      lanes_.push_back(lane);
    }
    // Runs for existing lanes too, so changed account data reaches them.
    lane->setUser(account);
  }
  // Holds the departing lanes until they are disposed of, after erase_if has taken them out of
  // lanes_.
  std::vector<std::shared_ptr<SipAccountLane>> removed;
  std::erase_if(lanes_, [&](const std::shared_ptr<SipAccountLane>& lane) {
    const bool signedIn = std::any_of(accounts.begin(), accounts.end(),
                                      [&](const UserModel& u) { return u.id == lane->accountUserId(); });
    if (!signedIn) removed.push_back(lane);
    return !signedIn;
  });
  // Otherwise focused_ would keep a signed-out account's lane alive and on screen.
  if (focused_ && !sharedLane(focused_->accountUserId())) focused_.reset();
  // The mirrors never follow a lane that is leaving.
  rewire();
  mirrorRegistration();
  mirrorCallState();
  Q_EMIT lanesChanged();
  // Comes last because dispose() may suspend: by then the list, mirrors and listeners have already
  // let go of these lanes.
  for (const auto& lane : removed) co_await lane->dispose();
}

// Takes the shared pointer by value so the lane survives the wait even if a sync removes it. A
// failure is logged and ends here, so one account can't stop the others from registering.
QCoro::Task<> SipService::registerGuarded(std::shared_ptr<SipAccountLane> lane, bool force) {
  try {
    co_await lane->registerLane(force);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[SipService] register failed for account=%1").arg(lane->accountUserId()),
             {.error = QString::fromUtf8(e.what()), .showStack = false});
  }
}

QCoro::Task<> SipService::runAttempt(bool force, std::optional<qint64> prefer, bool preferOnly) {
  // Signed-in accounts may have changed since the last attempt, so the lanes are brought up to
  // date before one is chosen.
  co_await syncLanes();
  if (lanes_.empty()) {
    logInfo(QStringLiteral("[SipService] No accounts; skip SIP register"));
    co_return;
  }
  std::shared_ptr<SipAccountLane> first = prefer ? sharedLane(*prefer) : nullptr;
  if (first) {
    logInfo(QStringLiteral("[SipService] ensureRegistered prioritizing account=%1 preferOnly=%2")
                .arg(*prefer)
                .arg(preferOnly ? QStringLiteral("true") : QStringLiteral("false")));
    // Awaited before the other lanes start, so the preferred account doesn't compete with them.
    co_await registerGuarded(first, force);
    if (preferOnly) {
      mirrorRegistration();
      mirrorCallState();
      co_return;
    }
  } else if (preferOnly && prefer) {
    logWarning(QStringLiteral("[SipService] preferOnly requested but no lane for account=%1; registering all")
                   .arg(*prefer),
               {.showStack = false});
  }
  // A QCoro task starts running when it is called, so these lanes register side by side and the
  // second loop merely gathers them. The preferred lane is skipped, as it has had its turn.
  std::vector<QCoro::Task<>> running;
  for (const auto& lane : lanes_)
    if (lane != first) running.push_back(registerGuarded(lane, force));
  for (auto& task : running) co_await std::move(task);
  mirrorRegistration();
  mirrorCallState();
}

// Joins a running attempt that covers the request, waits for one that doesn't, or starts its own.
// With a preferOnly attempt for account 3 running, preferOnly for 3 joins it, while preferOnly for
// 5 or a full request waits and then tries again. A full request that prefers a different account
// than the running full one matches no branch and starts at once, as does a forced one.
QCoro::Task<> SipService::ensureRegistered(bool force, std::optional<qint64> prefer, bool preferOnly) {
  if (inFlight_ && !force) {
    const bool sameAccount = !prefer || prefer == inFlight_->preferAccountUserId;
    // Copied out, because inFlight_ may be reset or replaced while this caller waits.
    const Completion running = inFlight_->done;
    if (preferOnly && sameAccount) {
      logInfo(QStringLiteral("[SipService] ensureRegistered(preferOnly) joined in-flight register"));
      co_await running;
      co_return;
    }
    if (!preferOnly && !inFlight_->preferOnly && sameAccount) {
      logInfo(QStringLiteral("[SipService] ensureRegistered joined in-flight register"));
      co_await running;
      co_return;
    }
    if (!preferOnly && inFlight_->preferOnly) {
      logInfo(QStringLiteral("[SipService] ensureRegistered waiting for preferOnly warm-up then full register"));
      co_await running;
      // Calls itself instead of going straight on, since another waiter may have started an
      // attempt by now that can be joined.
      co_await ensureRegistered(force, prefer, false);
      co_return;
    }
    if (preferOnly) {
      co_await running;
      co_await ensureRegistered(force, prefer, true);
      co_return;
    }
  }
  const quint64 id = ++attempts_;
  const Completion done;
  inFlight_ = InFlight{id, done, prefer, preferOnly};
  try {
    co_await runAttempt(force, prefer, preferOnly);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[SipService] register attempt failed"),
             {.error = QString::fromUtf8(e.what()), .showStack = false});
  }
  // A forced attempt may have taken the slot meanwhile. If attempt 1 ends while inFlight_ holds 2,
  // the slot is left alone so that callers can still join 2.
  if (inFlight_ && inFlight_->id == id) inFlight_.reset();
  // Completed after the slot is released, so a resumed waiter doesn't find this finished attempt
  // and join it. It also runs after a logged failure; waiters learn that the attempt is over, not
  // that it succeeded.
  done.complete();
}

// An account without a lane is treated like none given: the active lane is used, then the sole
// lane if there is exactly one.
SipAccountLane* SipService::laneChosenFor(std::optional<qint64> accountUserId) const {
  if (accountUserId)
    if (SipAccountLane* lane = laneForUserId(*accountUserId)) return lane;
  if (SipAccountLane* lane = activeLane()) return lane;
  return lanes_.size() == 1 ? lanes_.front().get() : nullptr;
}

QCoro::Task<bool> SipService::waitUntilRegistered(std::optional<qint64> accountUserId, qint64 limitMs) {
  SipAccountLane* lane = laneChosenFor(accountUserId);
  if (!lane) co_return false;
  // Keeps the lane alive during the wait, in which a sync or teardown could drop it from lanes_.
  const auto keep = sharedLane(lane->accountUserId());
  co_return co_await keep->waitUntilRegistered(limitMs);
}

QCoro::Task<> SipService::refreshRegistration(std::optional<qint64> accountUserId) {
  SipAccountLane* lane = laneChosenFor(accountUserId);
  if (!lane) co_return;
  const auto keep = sharedLane(lane->accountUserId());
  co_await keep->refreshRegistration();
}

QCoro::Task<> SipService::tryReconnect() {
  co_await syncLanes();
  // The lane is a parameter, not a capture, so the coroutine frame holds its own reference while
  // suspended.
  auto reconnect = [](std::shared_ptr<SipAccountLane> lane) -> QCoro::Task<> {
    try {
      co_await lane->tryReconnect(false);
    } catch (const std::exception& e) {
      logError(QStringLiteral("[SipService] reconnect failed for account=%1").arg(lane->accountUserId()),
               {.error = QString::fromUtf8(e.what()), .showStack = false});
    }
  };
  std::vector<QCoro::Task<>> running;
  for (const auto& lane : lanes_) running.push_back(reconnect(lane));
  for (auto& task : running) co_await std::move(task);
}

QCoro::Task<> SipService::tearDownAll() {
  QObject::disconnect(callStateWatch_);
  QObject::disconnect(registrationWatch_);
  // Emptied before the first wait, so code that runs during disposal finds no lane to use. The
  // explicit clear() matters because a moved-from vector isn't guaranteed to be empty.
  const auto leaving = std::move(lanes_);
  lanes_.clear();
  focused_.reset();
  Q_EMIT lanesChanged();
  for (const auto& lane : leaving) co_await lane->dispose();
  // The watches were cut at the start, so the mirrors have to be set to their resting values by
  // hand.
  callState.set(AppCallState::idle());
  registrationStatus.set(RegistrationStatus::Unregistered);
}

}  // namespace tolvane

#include "services/sip/sip_account_lane.h"

#include "base/random.h"
#include "cache/cache_repository.h"
#include "core/config/app_config.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "services/sip/ice_recovery.h"
#include "services/sip/sip_call_file_logger.h"
#include "services/sip/sip_lane_settings.h"
#include "services/sip/varrow_lane_agent.h"


#include <algorithm>
#include <exception>

namespace tolvane {
namespace {

constexpr qint64 kWatchdogMs = 12'000;
constexpr qint64 kImmediateReconnectMs = 400;
constexpr qint64 kMaxReconnectMs = 5'000;

SipAccountLane::HelperFactory& helperFactory() {
  static SipAccountLane::HelperFactory factory;
  return factory;
}

QString randomContactHost() { return base::randomToken(12) + QStringLiteral(".invalid"); }

QString registrationName(varrow::RegistrationStateEnum state) {
  return varrow::toString(state).section(QLatin1Char('.'), 1);
}

}  // namespace

void SipAccountLane::setHelperFactory(HelperFactory factory) { helperFactory() = std::move(factory); }

SipAccountLane::SipAccountLane(qint64 accountUserId, UserModel user)
    : accountUserId_(accountUserId),
      user_(std::move(user)),
      helper_(helperFactory() ? helperFactory()() : std::make_unique<VarrowLaneAgent>()),
      contactHost_(randomContactHost()),
      pullTracker_([] { return translate(QStringLiteral("Call on another device")); }) {
  registerChain_.complete();
}

SipAccountLane::~SipAccountLane() {
  // The lane's coroutines and stack callbacks check this flag rather than a QPointer: destroying the members
  // (the agent above all) can still call back into the lane, which must find it gone, and a QPointer is
  // cleared only after the members are.
  lifetime_.end();
  helper_->removeListener(this);
}

void SipAccountLane::log(const QString& text) const {
  logInfo(QStringLiteral("[SIP#%1]").arg(accountUserId_) + text);
}
void SipAccountLane::debug(const QString& text) const {
  logDebug(QStringLiteral("[SIP#%1]").arg(accountUserId_) + text);
}
void SipAccountLane::warn(const QString& text) const {
  logWarning(QStringLiteral("[SIP#%1]").arg(accountUserId_) + text, {.showStack = false});
}
void SipAccountLane::error(const QString& text, const QString& failure) const {
  LogOptions options{.showStack = false};
  if (!failure.isEmpty()) options.error = failure;
  logError(QStringLiteral("[SIP#%1]").arg(accountUserId_) + text, options);
}

bool SipAccountLane::hasLiveCall() const {
  if ((currentCall && !currentCall->isEnded()) || (activeCallOverride && !activeCallOverride->isEnded())) return true;
  if (secondaryInviteCall && !secondaryInviteCall->isEnded()) return true;
  const AppCallState& state = callState.value();
  // A ring announced before its INVITE has no session yet: the registration its INVITE needs must go on.
  if (state.status == CallStatus::Ringing && state.isIncoming()) return false;
  return state.status == CallStatus::Ringing || state.status == CallStatus::Connecting ||
         state.status == CallStatus::Established;
}

QCoro::Task<> SipAccountLane::initialize() {
  if (initialized_) {
    debug(QStringLiteral(" Already initialized, skipping"));
    co_return;
  }
  // The stack's own lines reach the application's logger, which prints only failures.
  log(QStringLiteral(" Initializing SIP user agent (transport deferred until registration)"));
  helper_->addListener(this);
  initialized_ = true;
  log(QStringLiteral(" SIP listener attached"));
  co_return;
}

QCoro::Task<> SipAccountLane::registerLane(bool force) {
  const Lifetime::Token alive = lifetime_.token();
  const Completion previous = registerChain_;
  const Completion mine;
  registerChain_ = mine;
  co_await previous;
  if (alive) {
    try {
      co_await registrationBody(force);
    } catch (...) {
      // A failed attempt does not stop the ones queued behind it.
    }
  }
  mine.complete();
}

QCoro::Task<> SipAccountLane::registrationBody(bool force) {
  const Lifetime::Token alive = lifetime_.token();
  if (disposed_) co_return;
  if (registrationStatus.value() == RegistrationStatus::Registered) {
    debug(QStringLiteral("  Skipped registration - already registered"));
    completeRegistrationWaiter(true);
    co_return;
  }
  if (hasLiveCall()) {
    warn(QStringLiteral("  Skipped registration — live call/INVITE present (would drop the session)"));
    co_return;
  }
  if (registrationStatus.value() == RegistrationStatus::Registering) {
    if (!force) {
      log(QStringLiteral("  Skipped registration - already registering"));
      co_return;
    }
    if (lastRegisterAttemptAtMs_ && Clock::current().elapsedMs() - *lastRegisterAttemptAtMs_ < kWatchdogMs) {
      log(QStringLiteral("  Skipped forced registration - in-flight attempt still within watchdog window"));
      co_return;
    }
  }
  log(QStringLiteral(" Starting registration process..."));
  reconnectTimer_.stop();
  lastRegisterAttemptAtMs_ = Clock::current().elapsedMs();

  const QString orgCode = user_.organization ? user_.organization->code : QString();
  const QString extension = user_.extensionRoute;
  const QString password = user_.softphonePassword;
  log(QStringLiteral("  Credentials - orgCode: \"%1\", extension: \"%2\", pwd: %3 chars")
          .arg(orgCode, extension)
          .arg(password.size()));
  if (orgCode.isEmpty() || extension.isEmpty() || password.isEmpty()) {
    warn(QStringLiteral("  Registration aborted: missing credentials (org: %1, ext: %2, pwd: %3)")
             .arg(boolText(!orgCode.isEmpty()), boolText(!extension.isEmpty()), boolText(!password.isEmpty())));
    registrationStatus.set(RegistrationStatus::Failed);
    completeRegistrationWaiter(false);
    co_return;
  }
  registrationStatus.set(RegistrationStatus::Registering);
  debug(QStringLiteral("  Registration status set to: registering"));
  startWatchdog();

  const AppConfig& config = AppConfig::current();
  const QString authUser = sipAuthUsername(orgCode, extension);
  const QString sipUri = laneSipUri(config, authUser);
  log(QStringLiteral("  Registering with URI: %1, Auth username: %2, Password length: %3 chars, WebSocket server: %4")
          .arg(sipUri, authUser)
          .arg(password.size())
          .arg(laneWebSocketUrl(config)));
  const LaneCredentials credentials{authUser, password, user_.name, contactHost_,
                                    CacheRepository::instance().sipInstanceId()};
  const varrow::UaSettings settings = laneUaSettings(config, credentials);
  const bool credentialsChanged =
      transportUri_ != sipUri || transportAuthUser_ != authUser || transportPassword_ != password;
  const bool restart = !transportStarted_ || force || credentialsChanged;
  const quint64 generation = registerGeneration_.next();

  try {
    if (!initialized_) co_await initialize();
    if (!alive || disposed_ || !registerGeneration_.isCurrent(generation)) co_return;
    if (restart) {
      if (transportStarted_) {
        debug(QStringLiteral("  Restarting transport (force=%1 credentialsChanged=%2)")
                  .arg(boolText(force), boolText(credentialsChanged)));
        co_await helper_->stop();
        if (!alive) co_return;
        transportStarted_ = false;
      }
      co_await helper_->start(settings);
      if (!alive) co_return;
      if (disposed_ || !registerGeneration_.isCurrent(generation)) {
        log(QStringLiteral("  Registration start superseded — ignoring"));
        co_return;
      }
      transportStarted_ = true;
      transportUri_ = sipUri;
      transportAuthUser_ = authUser;
      transportPassword_ = password;
    } else {
      debug(QStringLiteral("  Reusing existing transport for REGISTER"));
    }
    if (disposed_) co_return;
    helper_->registerNow();
    log(QStringLiteral("  Registration request sent"));
  } catch (...) {
    const auto failure = std::current_exception();
    if (!alive || !registerGeneration_.isCurrent(generation)) co_return;
    error(QStringLiteral("  Registration attempt threw"), describeException(failure));
    registeringWatchdog_.stop();
    forgetTransport();
    registrationStatus.set(RegistrationStatus::Failed);
    completeRegistrationWaiter(false);
    scheduleReconnect();
  }
}

void SipAccountLane::forgetTransport() {
  transportStarted_ = false;
  transportUri_.reset();
  transportAuthUser_.reset();
  transportPassword_.reset();
}

void SipAccountLane::startWatchdog() {
  registeringWatchdog_.start(kWatchdogMs, [this] { onWatchdog(); });
}

void SipAccountLane::onWatchdog() {
  registeringWatchdog_.stop();
  if (registrationStatus.value() != RegistrationStatus::Registering) return;
  if (hasLiveCall()) {
    warn(QStringLiteral("  REGISTER stalled but a live call/INVITE is present — not restarting transport"));
    return;
  }
  warn(QStringLiteral("  REGISTER stalled for %1s — restarting transport").arg(kWatchdogMs / 1000));
  abortTransport();
  registrationStatus.set(RegistrationStatus::Failed);
  completeRegistrationWaiter(false);
  scheduleReconnect(true, true);
}

void SipAccountLane::abortTransport() {
  if (transportStarted_ || initialized_) {
    try {
      // The stop runs to its end at once; nothing waits for it.
      [[maybe_unused]] auto stopping = helper_->stop();
    } catch (...) {
    }
  }
  forgetTransport();
  registerGeneration_.next();
}

void SipAccountLane::scheduleReconnect(bool force, bool immediate) {
  if (disposed_) return;
  if (hasLiveCall()) {
    debug(QStringLiteral("  Skipping reconnect - live call/INVITE present"));
    return;
  }
  const RegistrationStatus status = registrationStatus.value();
  if (status == RegistrationStatus::Registered || status == RegistrationStatus::Registering) return;
  qint64 delayMs = kImmediateReconnectMs;
  if (!immediate) {
    delayMs = std::min(kImmediateReconnectMs << std::min(reconnectAttempts_, 4), kMaxReconnectMs);
    ++reconnectAttempts_;
  }
  log(QStringLiteral("  Scheduling reconnect in %1ms").arg(delayMs));
  reconnectTimer_.start(delayMs, [this, force] {
    reconnectTimer_.stop();
    [[maybe_unused]] auto reconnecting = tryReconnect(force);
  });
}

QCoro::Task<> SipAccountLane::tryReconnect(bool force) {
  if (disposed_) co_return;
  if (!force) {
    const RegistrationStatus status = registrationStatus.value();
    if (status == RegistrationStatus::Registered || status == RegistrationStatus::Registering || hasLiveCall()) {
      debug(QStringLiteral(" Skipping reconnect - not eligible"));
      co_return;
    }
  }
  log(QStringLiteral(" Attempting reconnection..."));
  co_await registerLane(force);
}

void SipAccountLane::completeRegistrationWaiter(bool value) {
  if (!registrationWaiter_) return;
  const OutcomeWaiter waiter = *registrationWaiter_;
  registrationWaiter_.reset();
  waiter.complete(value);
}

void SipAccountLane::registrationStateChanged(const varrow::RegistrationState& state) {
  log(QStringLiteral("  Registration state changed: ") + registrationName(state.state));
  auto& fileLog = SipCallFileLogger::instance();
  switch (state.state) {
    case varrow::RegistrationStateEnum::REGISTERED:
      registeringWatchdog_.stop();
      reconnectTimer_.stop();
      reconnectAttempts_ = 0;
      registrationStatus.set(RegistrationStatus::Registered);
      completeRegistrationWaiter(true);
      if (disposed_) {
        log(QStringLiteral("  Registered during logout — sending unregister"));
        [[maybe_unused]] auto unregistering = unregisterOnce();
        return;
      }
      log(QStringLiteral("  ✓ Successfully registered with SIP server"));
      fileLog.logRegistration(accountUserId_, QStringLiteral("registered"));
      startDialogSubscription();
      flushPendingHangups();
      // Registered again: every recovery may re-offer at once, without waiting out its spacing.
      kickRecoveries(true);
      return;
    case varrow::RegistrationStateEnum::UNREGISTERED:
      registeringWatchdog_.stop();
      registrationStatus.set(RegistrationStatus::Unregistered);
      completeRegistrationWaiter(false);
      log(QStringLiteral("  Unregistered from SIP server"));
      fileLog.logRegistration(accountUserId_, QStringLiteral("unregistered"));
      if (!disposed_) scheduleReconnect();
      return;
    case varrow::RegistrationStateEnum::REGISTRATION_FAILED: {
      registeringWatchdog_.stop();
      registrationStatus.set(RegistrationStatus::Failed);
      completeRegistrationWaiter(false);
      const QString cause = state.cause ? state.cause->toString() : QString();
      error(QStringLiteral("  ✗ Registration failed - cause: ") + (cause.isEmpty() ? QStringLiteral("null") : cause));
      fileLog.logRegistration(accountUserId_, QStringLiteral("failed"), cause);
      if (!disposed_) scheduleReconnect();
      return;
    }
    case varrow::RegistrationStateEnum::NONE:
      debug(QStringLiteral("  Registration state: NONE"));
      return;
  }
}

void SipAccountLane::transportStateChanged(const varrow::TransportState& state) {
  const QString text = varrow::toString(state.state);
  log(QStringLiteral("  Transport state changed: ") + text);
  SipCallFileLogger::instance().logTransport(accountUserId_, text);
  if (state.state != varrow::TransportStateEnum::DISCONNECTED) return;
  beginRecoveryForAllCalls(QStringLiteral("transport down"));
  registeringWatchdog_.stop();
  registrationStatus.set(RegistrationStatus::Unregistered);
  completeRegistrationWaiter(false);
  if (!disposed_) scheduleReconnect();
}

QCoro::Task<bool> SipAccountLane::waitUntilRegistered(qint64 limitMs) {
  const Lifetime::Token alive = lifetime_.token();
  const qint64 deadline = Clock::current().elapsedMs() + limitMs;
  while (true) {
    if (registrationStatus.value() == RegistrationStatus::Registered || hasLiveCall()) co_return true;
    const qint64 left = deadline - Clock::current().elapsedMs();
    if (left <= 0) co_return registrationStatus.value() == RegistrationStatus::Registered;
    if (!registrationWaiter_) registrationWaiter_ = OutcomeWaiter{};
    const OutcomeWaiter waiter = *registrationWaiter_;
    const std::optional<bool> outcome = co_await waiter.wait(left);
    if (!alive) co_return false;
    const bool result = outcome.value_or(registrationStatus.value() == RegistrationStatus::Registered);
    if (result) co_return true;
    if (registrationStatus.value() == RegistrationStatus::Registered) co_return true;
    co_await delay(150);
    if (!alive) co_return false;
  }
}

QCoro::Task<> SipAccountLane::refreshRegistration() {
  if (disposed_ || !transportStarted_ || registrationStatus.value() != RegistrationStatus::Registered) co_return;
  log(QStringLiteral("  REGISTER refresh on existing connection (incoming push)"));
  try {
    helper_->registerNow();
  } catch (const std::exception& e) {
    error(QStringLiteral("  REGISTER refresh failed"), QString::fromUtf8(e.what()));
  }
}

QCoro::Task<> SipAccountLane::unregisterOnce() {
  if (unregisterInFlight_) {
    const Completion running = *unregisterInFlight_;
    co_await running;
    co_return;
  }
  const Completion mine;
  unregisterInFlight_ = mine;
  const Lifetime::Token alive = lifetime_.token();
  co_await runUnregister(alive);
  if (alive) unregisterInFlight_.reset();
  mine.complete();
}

QCoro::Task<> SipAccountLane::runUnregister(Lifetime::Token alive) {
  const RegistrationStatus status = registrationStatus.value();
  const bool worthSending = initialized_ && (transportStarted_ || helper_->registered() ||
                                             status == RegistrationStatus::Registered ||
                                             status == RegistrationStatus::Registering);
  if (!worthSending) {
    debug(QStringLiteral("  SIP unregister skipped — transport never registered"));
    co_return;
  }
  for (int waited = 0; registrationStatus.value() == RegistrationStatus::Registering && waited < 3000; waited += 50) {
    co_await delay(50);
    if (!alive) co_return;
  }
  log(QStringLiteral("  Sending SIP unregister (Expires: 0, X-Push-Logout)"));
  // The agent's answer lands in a waiter of its own, so the 4 s limit holds even when it never answers.
  const OutcomeWaiter answered;
  try {
    helper_->unregister([answered, alive](bool ok) {
      if (alive) answered.complete(ok);
    });
  } catch (const std::exception& e) {
    answered.complete(false);
    debug(QStringLiteral("  SIP unregister threw: ") + QString::fromUtf8(e.what()));
  }
  const std::optional<bool> outcome = co_await answered.wait(4000);
  if (!alive) co_return;
  if (outcome)
    log(QStringLiteral("  SIP unregister finished ok=") + boolText(*outcome));
  else
    debug(QStringLiteral("  SIP unregister failed: no answer within 4 s"));
  reconnectTimer_.stop();
}

QCoro::Task<> SipAccountLane::endDialogsForLogout(bool laneIsClosing) {
  const Lifetime::Token alive = lifetime_.token();
  releasingDialogs_ = true;
  stopRecoveries();
  // A waiting call is as much the account's as the shown one: it must not ring on after sign-out.
  std::vector<LaneCallPtr> calls;
  for (const LaneCallPtr& call : {secondaryInviteCall, activeCallOverride, currentCall})
    if (call && std::find(calls.begin(), calls.end(), call) == calls.end()) calls.push_back(call);
  // Taken before the sessions end: an ended session lets go of its connection.
  std::vector<std::shared_ptr<LaneCallMedia>> media;
  for (const LaneCallPtr& call : calls)
    if (auto m = call->media()) media.push_back(std::move(m));
  for (const LaneCallPtr& call : calls) {
    if (call->isEnded()) continue;
    try {
      call->terminate();
    } catch (const std::exception& e) {
      debug(QStringLiteral("  terminate dialog on logout failed: ") + QString::fromUtf8(e.what()));
    }
  }
  try {
    helper_->terminateSessions();
  } catch (const std::exception& e) {
    debug(QStringLiteral("  terminateSessions on logout failed: ") + QString::fromUtf8(e.what()));
  }
  const auto settled = [this] {
    for (const LaneCallPtr& call : {currentCall, activeCallOverride, secondaryInviteCall})
      if (call && !call->isEnded()) return false;
    return true;
  };
  for (int waited = 0; !settled() && waited < 2000; waited += 50) {
    co_await delay(50);
    if (!alive) co_return;
  }
  // A session that refused to end must not keep the microphone open or the media flowing.
  for (const auto& m : media) {
    try {
      m->close();
    } catch (...) {
    }
  }
  if (!laneIsClosing) releasingDialogs_ = false;
}

QCoro::Task<> SipAccountLane::dispose() {
  const Lifetime::Token alive = lifetime_.token();
  log(QStringLiteral("  Disposing SIP service..."));
  disposed_ = true;
  stopDialogSubscription();
  registeringWatchdog_.stop();
  reconnectTimer_.stop();
  completeRegistrationWaiter(false);
  registerGeneration_.next();
  co_await endDialogsForLogout(true);
  if (!alive) co_return;
  co_await unregisterOnce();
  if (!alive) co_return;
  if (helper_->registered()) {
    co_await unregisterOnce();
    if (!alive) co_return;
  }
  reconnectTimer_.stop();
  registrationStatus.set(RegistrationStatus::Unregistered);
  if (transportStarted_) {
    try {
      co_await helper_->stop();
    } catch (const std::exception& e) {
      debug(QStringLiteral("  stop during dispose: ") + QString::fromUtf8(e.what()));
    }
    if (!alive) co_return;
    transportStarted_ = false;
  }
  transportUri_.reset();
  transportAuthUser_.reset();
  helper_->removeListener(this);
  initialized_ = false;
  log(QStringLiteral("  SIP service disposed and cleaned up"));
}

}  // namespace tolvane

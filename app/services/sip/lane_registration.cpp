/*
 * Registers one account with the SIP server, keeps it registered and signs it off. registerLane
 * queues the attempts, and registrationBody starts or reuses the transport and sends the REGISTER;
 * the result comes back later through registrationStateChanged or transportStateChanged, which set
 * status_, wake those in waitUntilRegistered and plan a reconnect. A watchdog handles a REGISTER
 * that gets no result. Since coroutines may resume after the lane is gone or their attempt is
 * outdated, they check the lifetime token, disposed_ and registerGeneration_ after waiting. For
 * sign-out, beginDisposal must run before finishDisposal, because disposed_ is what stops new
 * reconnects.
 */
#include "services/sip/lane_registration.h"

#include "cache/cache_repository.h"
#include "core/async.h"
#include "core/config/app_config.h"
#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "services/sip/sip_call_file_logger.h"
#include "services/sip/sip_lane_settings.h"

#include <algorithm>
#include <exception>

namespace tolvane {
namespace {

// Serves both as the limit for a REGISTER without a result and as the time in which a forced
// attempt leaves a running one alone.
constexpr qint64 kWatchdogMs = 12'000;
constexpr qint64 kImmediateReconnectMs = 400;
constexpr qint64 kMaxReconnectMs = 5'000;

// Keeps what follows the first dot: "A.B" gives "B", and a text without a dot gives an empty
// string.
QString registrationName(varrow::RegistrationStateEnum state) {
  return varrow::toString(state).section(QLatin1Char('.'), 1);
}

}  // namespace

LaneRegistration::LaneRegistration(LaneAgent& agent, varrow::VarrowHelperListener& listener, const UserModel& user,
                                   const QString& contactHost, const LaneCallLegs& legs,
                                   Observable<RegistrationStatus>& status, const LaneLog& log,
                                   const Lifetime& lifetime, Steps steps)
    : agent_(agent),
      listener_(listener),
      user_(user),
      contactHost_(contactHost),
      legs_(legs),
      status_(status),
      log_(log),
      lifetime_(lifetime),
      steps_(std::move(steps)) {
  // The first registerLane waits for this completion like any other link of the chain, so it has
  // to be complete from the start.
  registerChain_.complete();
}

QCoro::Task<> LaneRegistration::initialize() {
  if (initialized_) {
    log_.debug(QStringLiteral(" Already initialized, skipping"));
    co_return;
  }
  // The stack's own lines reach the application's logger, which prints only failures.
  log_.log(QStringLiteral(" Initializing SIP user agent (transport deferred until registration)"));
  // Attached once: the flag set next keeps a second call from adding the listener again.
  agent_.addListener(&listener_);
  initialized_ = true;
  log_.log(QStringLiteral(" SIP listener attached"));
  co_return;
}

QCoro::Task<> LaneRegistration::registerLane(bool force) {
  const Lifetime::Token alive = lifetime_.token();
  const Completion previous = registerChain_;
  const Completion mine;
  // The new link is in place before the first suspension, so a call made while this one waits
  // queues behind it and the attempts run one after another.
  registerChain_ = mine;
  co_await previous;
  if (alive) {
    try {
      co_await registrationBody(force);
    } catch (...) {
      // A failed attempt does not stop the ones queued behind it.
    }
  }
  // Completed even when the lane is gone or the attempt threw; otherwise the calls queued behind
  // would wait forever. It is a local copy, so no member is touched here.
  mine.complete();
}

QCoro::Task<> LaneRegistration::registrationBody(bool force) {
  const Lifetime::Token alive = lifetime_.token();
  if (disposed_) co_return;
  // Force does not get past this check or the next one: a registered lane and a lane with a live
  // call keep their transport.
  if (status_.value() == RegistrationStatus::Registered) {
    log_.debug(QStringLiteral("  Skipped registration - already registered"));
    completeRegistrationWaiter(true);
    co_return;
  }
  if (legs_.hasLiveCall()) {
    log_.warn(QStringLiteral("  Skipped registration — live call/INVITE present (would drop the session)"));
    co_return;
  }
  if (status_.value() == RegistrationStatus::Registering) {
    if (!force) {
      log_.log(QStringLiteral("  Skipped registration - already registering"));
      co_return;
    }
    // A forced attempt 5 s after the last one is skipped; after 13 s the earlier one counts as
    // stalled and is replaced.
    if (lastRegisterAttemptAtMs_ && Clock::current().elapsedMs() - *lastRegisterAttemptAtMs_ < kWatchdogMs) {
      log_.log(QStringLiteral("  Skipped forced registration - in-flight attempt still within watchdog window"));
      co_return;
    }
  }
  log_.log(QStringLiteral(" Starting registration process..."));
  reconnectTimer_.stop();
  lastRegisterAttemptAtMs_ = Clock::current().elapsedMs();

  const QString orgCode = user_.organization ? user_.organization->code : QString();
  const QString extension = user_.extensionRoute;
  const QString password = user_.softphonePassword;
  log_.log(QStringLiteral("  Credentials - orgCode: \"%1\", extension: \"%2\", pwd: %3 chars")
               .arg(orgCode, extension)
               .arg(password.size()));
  // No reconnect is planned here, since a retry with the same empty values would end the same way.
  // Waiting callers are told at once.
  if (orgCode.isEmpty() || extension.isEmpty() || password.isEmpty()) {
    log_.warn(QStringLiteral("  Registration aborted: missing credentials (org: %1, ext: %2, pwd: %3)")
                  .arg(boolText(!orgCode.isEmpty()), boolText(!extension.isEmpty()), boolText(!password.isEmpty())));
    status_.set(RegistrationStatus::Failed);
    completeRegistrationWaiter(false);
    co_return;
  }
  status_.set(RegistrationStatus::Registering);
  log_.debug(QStringLiteral("  Registration status set to: registering"));
  // Started before the first wait below, so the limit also covers the start of the transport and
  // not just the answer to the REGISTER.
  startWatchdog();

  const AppConfig& config = AppConfig::current();
  const QString authUser = sipAuthUsername(orgCode, extension);
  const QString sipUri = laneSipUri(config, authUser);
  log_.log(QStringLiteral("  Registering with URI: %1, Auth username: %2, Password length: %3 chars, WebSocket server: %4")
               .arg(sipUri, authUser)
               .arg(password.size())
               .arg(laneWebSocketUrl(config)));
  const LaneCredentials credentials{authUser, password, user_.name, contactHost_,
                                    CacheRepository::instance().sipInstanceId()};
  const varrow::UaSettings settings = laneUaSettings(config, credentials);
  // The stored values are optionals. After forgetTransport they are empty and differ from any
  // string, so the next attempt counts as changed.
  const bool credentialsChanged =
      transportUri_ != sipUri || transportAuthUser_ != authUser || transportPassword_ != password;
  const bool restart = !transportStarted_ || force || credentialsChanged;
  // abortTransport and beginDisposal advance this number as well. An attempt that resumes with an
  // old number must leave status, timers and transport fields to whoever replaced it.
  const quint64 generation = registerGeneration_.next();

  try {
    if (!initialized_) co_await initialize();
    if (!alive || disposed_ || !registerGeneration_.isCurrent(generation)) co_return;
    if (restart) {
      if (transportStarted_) {
        log_.debug(QStringLiteral("  Restarting transport (force=%1 credentialsChanged=%2)")
                       .arg(boolText(force), boolText(credentialsChanged)));
        co_await agent_.stop();
        if (!alive) co_return;
        transportStarted_ = false;
      }
      co_await agent_.start(settings);
      if (!alive) co_return;
      if (disposed_ || !registerGeneration_.isCurrent(generation)) {
        log_.log(QStringLiteral("  Registration start superseded — ignoring"));
        co_return;
      }
      // Recorded after the start has succeeded and is still current, so a failed or superseded
      // start is not reused as a running transport.
      transportStarted_ = true;
      transportUri_ = sipUri;
      transportAuthUser_ = authUser;
      transportPassword_ = password;
    } else {
      log_.debug(QStringLiteral("  Reusing existing transport for REGISTER"));
    }
    if (disposed_) co_return;
    agent_.registerNow();
    log_.log(QStringLiteral("  Registration request sent"));
  } catch (...) {
    const auto failure = std::current_exception();
    // A late failure of an outdated attempt is dropped, or it would mark a newer attempt as
    // failed.
    if (!alive || !registerGeneration_.isCurrent(generation)) co_return;
    log_.error(QStringLiteral("  Registration attempt threw"), describeException(failure));
    registeringWatchdog_.stop();
    forgetTransport();
    // Must come before scheduleReconnect, which returns without planning anything while the status
    // is Registering.
    status_.set(RegistrationStatus::Failed);
    completeRegistrationWaiter(false);
    scheduleReconnect();
  }
}

void LaneRegistration::forgetTransport() {
  transportStarted_ = false;
  transportUri_.reset();
  transportAuthUser_.reset();
  transportPassword_.reset();
}

void LaneRegistration::startWatchdog() {
  registeringWatchdog_.start(kWatchdogMs, [this] { onWatchdog(); });
}

void LaneRegistration::onWatchdog() {
  registeringWatchdog_.stop();
  // The result may have arrived just before the timer fired; there is nothing to restart then.
  if (status_.value() != RegistrationStatus::Registering) return;
  if (legs_.hasLiveCall()) {
    log_.warn(QStringLiteral("  REGISTER stalled but a live call/INVITE is present — not restarting transport"));
    return;
  }
  log_.warn(QStringLiteral("  REGISTER stalled for %1s — restarting transport").arg(kWatchdogMs / 1000));
  abortTransport();
  status_.set(RegistrationStatus::Failed);
  completeRegistrationWaiter(false);
  // Forced, so the transport is started anew, and immediate, so it comes after 400 ms and leaves
  // the back-off count as it was.
  scheduleReconnect(true, true);
}

void LaneRegistration::abortTransport() {
  // transportStarted_ is still false while agent_.start is being awaited, so initialized_ is
  // tested too and such a half-started transport is also stopped.
  if (transportStarted_ || initialized_) {
    try {
      // The stop runs to its end at once; nothing waits for it.
      [[maybe_unused]] auto stopping = agent_.stop();
    } catch (...) {
    }
  }
  forgetTransport();
  // Makes an attempt still suspended in start or stop give up at its next generation check.
  registerGeneration_.next();
}

// Callers set the new status first: Registered and Registering both end this method early. Nothing
// is planned during disposal or a live call either.
void LaneRegistration::scheduleReconnect(bool force, bool immediate) {
  if (disposed_) return;
  if (legs_.hasLiveCall()) {
    log_.debug(QStringLiteral("  Skipping reconnect - live call/INVITE present"));
    return;
  }
  const RegistrationStatus status = status_.value();
  if (status == RegistrationStatus::Registered || status == RegistrationStatus::Registering) return;
  qint64 delayMs = kImmediateReconnectMs;
  if (!immediate) {
    // Doubles from 400 ms: 400, 800, 1600, 3200, then 400 << 4 = 6400 is cut to 5000. A successful
    // registration sets the count back to zero.
    delayMs = std::min(kImmediateReconnectMs << std::min(reconnectAttempts_, 4), kMaxReconnectMs);
    ++reconnectAttempts_;
  }
  log_.log(QStringLiteral("  Scheduling reconnect in %1ms").arg(delayMs));
  reconnectTimer_.start(delayMs, [this, force] {
    reconnectTimer_.stop();
    [[maybe_unused]] auto reconnecting = tryReconnect(force);
  });
}

QCoro::Task<> LaneRegistration::tryReconnect(bool force) {
  if (disposed_) co_return;
  // Conditions may have changed during the delay, so an unforced attempt checks them again. A
  // forced one leaves that to registrationBody.
  if (!force) {
    const RegistrationStatus status = status_.value();
    if (status == RegistrationStatus::Registered || status == RegistrationStatus::Registering || legs_.hasLiveCall()) {
      log_.debug(QStringLiteral(" Skipping reconnect - not eligible"));
      co_return;
    }
  }
  log_.log(QStringLiteral(" Attempting reconnection..."));
  co_await registerLane(force);
}

void LaneRegistration::completeRegistrationWaiter(bool value) {
  if (!registrationWaiter_) return;
  const OutcomeWaiter waiter = *registrationWaiter_;
  // Cleared before completing, so a caller that wakes and waits again gets a fresh waiter and not
  // the one already answered.
  registrationWaiter_.reset();
  waiter.complete(value);
}

void LaneRegistration::registrationStateChanged(const varrow::RegistrationState& state) {
  log_.log(QStringLiteral("  Registration state changed: ") + registrationName(state.state));
  auto& fileLog = SipCallFileLogger::instance();
  const qint64 account = log_.accountUserId();
  switch (state.state) {
    case varrow::RegistrationStateEnum::REGISTERED:
      registeringWatchdog_.stop();
      reconnectTimer_.stop();
      reconnectAttempts_ = 0;
      // Set before the waiter completes, because waitUntilRegistered reads the status again when
      // it wakes.
      status_.set(RegistrationStatus::Registered);
      completeRegistrationWaiter(true);
      // A REGISTER sent before the sign-out can still succeed after it. Without the unregister the
      // account would stay registered on the server.
      if (disposed_) {
        log_.log(QStringLiteral("  Registered during logout — sending unregister"));
        [[maybe_unused]] auto unregistering = unregisterOnce();
        return;
      }
      log_.log(QStringLiteral("  ✓ Successfully registered with SIP server"));
      fileLog.logRegistration(account, QStringLiteral("registered"));
      steps_.registered();
      return;
    case varrow::RegistrationStateEnum::UNREGISTERED:
      registeringWatchdog_.stop();
      status_.set(RegistrationStatus::Unregistered);
      completeRegistrationWaiter(false);
      log_.log(QStringLiteral("  Unregistered from SIP server"));
      fileLog.logRegistration(account, QStringLiteral("unregistered"));
      if (!disposed_) scheduleReconnect();
      return;
    case varrow::RegistrationStateEnum::REGISTRATION_FAILED: {
      registeringWatchdog_.stop();
      status_.set(RegistrationStatus::Failed);
      completeRegistrationWaiter(false);
      const QString cause = state.cause ? state.cause->toString() : QString();
      log_.error(QStringLiteral("  ✗ Registration failed - cause: ") + (cause.isEmpty() ? QStringLiteral("null") : cause));
      fileLog.logRegistration(account, QStringLiteral("failed"), cause);
      if (!disposed_) scheduleReconnect();
      return;
    }
    case varrow::RegistrationStateEnum::NONE:
      log_.debug(QStringLiteral("  Registration state: NONE"));
      return;
  }
}

void LaneRegistration::transportStateChanged(const varrow::TransportState& state) {
  const QString text = varrow::toString(state.state);
  log_.log(QStringLiteral("  Transport state changed: ") + text);
  SipCallFileLogger::instance().logTransport(log_.accountUserId(), text);
  if (state.state != varrow::TransportStateEnum::DISCONNECTED) return;
  // Called while status_ still holds its old value, and on a disconnect during disposal too.
  steps_.transportLost();
  registeringWatchdog_.stop();
  status_.set(RegistrationStatus::Unregistered);
  completeRegistrationWaiter(false);
  if (!disposed_) scheduleReconnect();
}

QCoro::Task<bool> LaneRegistration::waitUntilRegistered(qint64 limitMs) {
  const Lifetime::Token alive = lifetime_.token();
  // The deadline is fixed once, so failed rounds do not extend it: with a limit of 5000 ms and a
  // failure after 1000, the next round has about 3850 left after the pause.
  const qint64 deadline = Clock::current().elapsedMs() + limitMs;
  while (true) {
    // A live call also counts as success, since registrationBody refuses to register during one.
    if (status_.value() == RegistrationStatus::Registered || legs_.hasLiveCall()) co_return true;
    const qint64 left = deadline - Clock::current().elapsedMs();
    if (left <= 0) co_return status_.value() == RegistrationStatus::Registered;
    // Callers waiting at the same time share this waiter, and one result wakes them together.
    if (!registrationWaiter_) registrationWaiter_ = OutcomeWaiter{};
    const OutcomeWaiter waiter = *registrationWaiter_;
    const std::optional<bool> outcome = co_await waiter.wait(left);
    if (!alive) co_return false;
    // An empty outcome means the time ran out; the current status then decides.
    const bool result = outcome.value_or(status_.value() == RegistrationStatus::Registered);
    if (result) co_return true;
    if (status_.value() == RegistrationStatus::Registered) co_return true;
    // A failed attempt does not end the wait, as a reconnect may still succeed before the
    // deadline. The pause keeps quick failures from turning this into a tight loop.
    co_await delay(150);
    if (!alive) co_return false;
  }
}

QCoro::Task<> LaneRegistration::refreshRegistration() {
  // Works just on a registered, running transport and leaves status_ alone; an exception is logged
  // and plans no reconnect.
  if (disposed_ || !transportStarted_ || status_.value() != RegistrationStatus::Registered) co_return;
  log_.log(QStringLiteral("  REGISTER refresh on existing connection (incoming push)"));
  try {
    agent_.registerNow();
  } catch (const std::exception& e) {
    log_.error(QStringLiteral("  REGISTER refresh failed"), QString::fromUtf8(e.what()));
  }
}

QCoro::Task<> LaneRegistration::unregisterOnce() {
  // A second caller waits for the running unregister and does not send its own.
  if (unregisterInFlight_) {
    const Completion running = *unregisterInFlight_;
    co_await running;
    co_return;
  }
  const Completion mine;
  unregisterInFlight_ = mine;
  const Lifetime::Token alive = lifetime_.token();
  co_await runUnregister(alive);
  // The member may be touched just while the lane lives, but mine is completed regardless so that
  // the other callers resume.
  if (alive) unregisterInFlight_.reset();
  mine.complete();
}

QCoro::Task<> LaneRegistration::runUnregister(Lifetime::Token alive) {
  const RegistrationStatus status = status_.value();
  const bool worthSending = initialized_ && (transportStarted_ || agent_.registered() ||
                                             status == RegistrationStatus::Registered ||
                                             status == RegistrationStatus::Registering);
  if (!worthSending) {
    log_.debug(QStringLiteral("  SIP unregister skipped — transport never registered"));
    co_return;
  }
  // Lets a REGISTER in flight settle first, looking every 50 ms for at most 60 rounds, which makes
  // 3 s.
  for (int waited = 0; status_.value() == RegistrationStatus::Registering && waited < 3000; waited += 50) {
    co_await delay(50);
    if (!alive) co_return;
  }
  log_.log(QStringLiteral("  Sending SIP unregister (Expires: 0, X-Push-Logout)"));
  // The agent's answer lands in a waiter of its own, so the 4 s limit holds even when it never answers.
  const OutcomeWaiter answered;
  try {
    // The callback holds its own copies of the waiter and the token, so an answer after the limit
    // reaches no destroyed object.
    agent_.unregister([answered, alive](bool ok) {
      if (alive) answered.complete(ok);
    });
  } catch (const std::exception& e) {
    // Ends the wait below at once instead of after the full 4 s.
    answered.complete(false);
    log_.debug(QStringLiteral("  SIP unregister threw: ") + QString::fromUtf8(e.what()));
  }
  const std::optional<bool> outcome = co_await answered.wait(4000);
  if (!alive) co_return;
  if (outcome)
    log_.log(QStringLiteral("  SIP unregister finished ok=") + boolText(*outcome));
  else
    log_.debug(QStringLiteral("  SIP unregister failed: no answer within 4 s"));
  // Outside disposal, the UNREGISTERED event plans a reconnect; this cancels one planned while the
  // answer was awaited.
  reconnectTimer_.stop();
}

void LaneRegistration::beginDisposal() {
  // Set first, so whatever the following steps wake already sees the disposal and plans nothing
  // new.
  disposed_ = true;
  registeringWatchdog_.stop();
  reconnectTimer_.stop();
  completeRegistrationWaiter(false);
  registerGeneration_.next();
}

QCoro::Task<> LaneRegistration::finishDisposal() {
  const Lifetime::Token alive = lifetime_.token();
  co_await unregisterOnce();
  if (!alive) co_return;
  // A REGISTER that succeeded late can leave the agent registered after the first unregister, so
  // one more is sent.
  if (agent_.registered()) {
    co_await unregisterOnce();
    if (!alive) co_return;
  }
  reconnectTimer_.stop();
  status_.set(RegistrationStatus::Unregistered);
  if (transportStarted_) {
    try {
      co_await agent_.stop();
    } catch (const std::exception& e) {
      log_.debug(QStringLiteral("  stop during dispose: ") + QString::fromUtf8(e.what()));
    }
    if (!alive) co_return;
    transportStarted_ = false;
  }
  transportUri_.reset();
  transportAuthUser_.reset();
  // Removed last, so state changes during the unregister and the stop still reach the listener.
  agent_.removeListener(&listener_);
  initialized_ = false;
}

}  // namespace tolvane

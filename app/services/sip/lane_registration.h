#pragma once

// Keeps one account's lane registered at the voice host over a secure WebSocket: the settings from the
// account's credentials and the configuration, the transport started or reused, a watchdog for a REGISTER
// that never answers, a bounded back-off between attempts, and the push-logout un-REGISTER at disposal.
//
// Registration attempts run one after another; each takes a generation number, and an attempt overtaken by a
// newer one, a transport abort or disposal notices it after every wait and stops. While the lane has a live
// call, attempts, reconnects and transport restarts are refused: they would drop the call.

#include "core/async.h"
#include "core/clock.h"
#include "core/observable.h"
#include "models/user_model.h"
#include "services/sip/app_call_state.h"
#include "services/sip/lane_agent.h"
#include "services/sip/lane_call_legs.h"
#include "services/sip/lane_log.h"
#include "services/sip/outcome_waiter.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tolvane {

class LaneRegistration {
 public:
  struct Steps {
    // A registration came (outside disposal): the lane's subscription, queued BYEs and recoveries follow.
    std::function<void()> registered;
    // The signalling transport went down, before the registration is marked lost.
    std::function<void()> transportLost;
  };

  LaneRegistration(LaneAgent& agent, varrow::VarrowHelperListener& listener, const UserModel& user,
                   const QString& contactHost, const LaneCallLegs& legs, Observable<RegistrationStatus>& status,
                   const LaneLog& log, const Lifetime& lifetime, Steps steps);

  bool isInitialized() const { return initialized_; }
  bool isTransportStarted() const { return transportStarted_; }
  bool isDisposed() const { return disposed_; }
  bool isRegistered() const { return status_.value() == RegistrationStatus::Registered; }
  int reconnectAttempts() const { return reconnectAttempts_; }
  bool reconnectPending() const { return reconnectTimer_.isActive(); }
  // The account's own address and SIP user on the running transport; none before it starts.
  const std::optional<QString>& transportUri() const { return transportUri_; }
  const std::optional<QString>& transportAuthUser() const { return transportAuthUser_; }

  QCoro::Task<> initialize();
  QCoro::Task<> registerLane(bool force);
  QCoro::Task<> tryReconnect(bool force);
  QCoro::Task<bool> waitUntilRegistered(qint64 limitMs);
  QCoro::Task<> refreshRegistration();

  void registrationStateChanged(const varrow::RegistrationState& state);
  void transportStateChanged(const varrow::TransportState& state);

  // Disposal, around the release of the lane's calls: first no attempt starts or waits any more, then the
  // un-REGISTER goes out and the transport stops.
  void beginDisposal();
  QCoro::Task<> finishDisposal();

 private:
  QCoro::Task<> registrationBody(bool force);
  void startWatchdog();
  void onWatchdog();
  void abortTransport();
  void scheduleReconnect(bool force = false, bool immediate = false);
  void completeRegistrationWaiter(bool value);
  QCoro::Task<> unregisterOnce();
  QCoro::Task<> runUnregister(Lifetime::Token alive);
  void forgetTransport();

  LaneAgent& agent_;
  varrow::VarrowHelperListener& listener_;
  const UserModel& user_;
  const QString& contactHost_;
  const LaneCallLegs& legs_;
  Observable<RegistrationStatus>& status_;
  const LaneLog& log_;
  const Lifetime& lifetime_;
  const Steps steps_;
  bool initialized_ = false;
  bool transportStarted_ = false;
  bool disposed_ = false;
  std::optional<QString> transportUri_;
  std::optional<QString> transportAuthUser_;
  // Kept to notice a changed SIP password: the running agent would go on answering challenges with the old one.
  std::optional<QString> transportPassword_;
  std::optional<qint64> lastRegisterAttemptAtMs_;
  ClockTimer registeringWatchdog_;
  ClockTimer reconnectTimer_;
  int reconnectAttempts_ = 0;
  Generation registerGeneration_;
  // The tail of the queue of registration attempts.
  Completion registerChain_;
  std::optional<OutcomeWaiter> registrationWaiter_;
  std::optional<Completion> unregisterInFlight_;
};

}  // namespace tolvane

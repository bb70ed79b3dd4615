#pragma once

// The lane's subscription to its account's own dialogs and the list of calls on the account's other devices.
// It starts at every registration (a re-established connection needs a new one: the server's points at the
// old connection), is renewed with back-off when it fails or ends, and counts as failed when taken without a
// first NOTIFY in time.

#include "core/clock.h"
#include "core/observable.h"
#include "services/sip/dialog_info.h"
#include "services/sip/lane_agent.h"
#include "services/sip/lane_call_legs.h"
#include "services/sip/lane_log.h"

#include <QList>
#include <QString>

#include <memory>

namespace tolvane {

class LaneRegistration;

class LaneDialogWatch {
 public:
  LaneDialogWatch(const LaneCallLegs& legs, LaneAgent& agent, const LaneRegistration& registration,
                  Observable<QList<RemoteDeviceCall>>& pullableCalls, const LaneLog& log);

  // Subscribes anew (a running subscription is dropped first); nothing without a transport.
  void start();
  // Ends the subscription and its renewal; the list empties.
  void stop();
  bool isRunning() const { return subscriber_ != nullptr; }
  // One dialog-info body of the account's subscription.
  void handleNotify(const QString& body);

 private:
  void drop();
  void scheduleResubscribe();

  const LaneCallLegs& legs_;
  LaneAgent& agent_;
  const LaneRegistration& registration_;
  Observable<QList<RemoteDeviceCall>>& pullableCalls_;
  const LaneLog& log_;
  std::unique_ptr<LaneDialogSubscription> subscriber_;
  quint64 subscription_ = 0;
  bool notified_ = false;
  ClockTimer resubscribeTimer_;
  ClockTimer firstNotifyTimer_;
  int resubscribeAttempts_ = 0;
  PullableCallsTracker tracker_;
};

}  // namespace tolvane

#pragma once

// Media recovery of a lane's answered calls. Each one's ICE state and inbound audio are watched; when the
// media path breaks (ICE failed or disconnected, the received audio stalls, the network changes, the
// signalling transport drops) the call shows reconnecting and is restored with ICE restarts and re-INVITEs
// until the far end answers 200, or ends as lost when the dialog is gone (481) or 120 s pass. A hang-up
// while the transport is down ends the call on screen at once and sends its BYE after the next registration.

#include "core/async.h"
#include "platform/rtc/rtc_types.h"
#include "services/sip/lane_agent.h"
#include "services/sip/lane_call_event.h"
#include "services/sip/lane_call_legs.h"
#include "services/sip/lane_callbacks.h"
#include "services/sip/lane_log.h"

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

struct IceRecovery;
class LaneRegistration;

class LaneCallRecovery {
 public:
  LaneCallRecovery(LaneCallLegs& legs, const LaneCallbacks& callbacks, LaneAgent& agent,
                   const LaneRegistration& registration, const LaneLog& log, const Lifetime& lifetime);
  ~LaneCallRecovery();

  // Follows one call event: an answered call is watched from then on, an ended one no more.
  void track(const LaneCallEvent& event);
  // The machine's network changed: during a call the socket is dropped (it reconnects at once) and every
  // call starts recovering.
  void notifyNetworkChanged();
  void endCallDuringRecovery(const LaneCallPtr& call);
  // Every watched call the stack still knows starts recovering.
  void beginForAllCalls(const QString& reason);
  // Registered again: the queued BYEs go out and every recovery may re-offer at once.
  void resumeAfterRegistration();
  // The lane lets its calls go: nothing is watched and no queued BYE is kept.
  void stop();
  bool isRecovering() const;
  bool isReconnecting() const;

 private:
  void onIceState(const std::shared_ptr<IceRecovery>& record, rtc::IceConnectionState state);
  QCoro::Task<> checkInboundAudio(std::shared_ptr<IceRecovery> record);
  void begin(const std::shared_ptr<IceRecovery>& record, const QString& reason);
  void tick(const std::shared_ptr<IceRecovery>& record);
  void restartIce(const std::shared_ptr<IceRecovery>& record);
  void onReinviteSucceeded(const std::shared_ptr<IceRecovery>& record);
  void onReinviteFailed(const std::shared_ptr<IceRecovery>& record, std::optional<int> status);
  void kick(bool resetBackoff = false);
  void setReconnecting(const LaneCall& call, bool reconnecting);
  void endCallAsLost(const std::shared_ptr<IceRecovery>& record);
  void flushPendingHangups();
  void forget(const QString& callId);
  bool anyReinviteInFlight() const;

  LaneCallLegs& legs_;
  const LaneCallbacks& callbacks_;
  LaneAgent& agent_;
  const LaneRegistration& registration_;
  const LaneLog& log_;
  const Lifetime& lifetime_;
  std::map<QString, std::shared_ptr<IceRecovery>> recoveries_;
  // Calls whose BYE waits for the next registration.
  std::vector<LaneCallPtr> pendingHangups_;
  std::optional<qint64> lastNetworkChangeCloseAtMs_;
};

}  // namespace tolvane

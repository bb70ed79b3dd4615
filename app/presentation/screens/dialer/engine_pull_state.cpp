/*
 * Mirrors values of the active lane, and a summary over the whole set of lanes, into observables
 * of its own. Listeners can stay connected to these while lanes change, because follow() moves the
 * inner connections and then copies the current values.
 */
#include "presentation/screens/dialer/engine_pull_state.h"

#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

namespace tolvane {

namespace {

bool isLive(CallStatus status) {
  return status == CallStatus::Connecting || status == CallStatus::Ringing || status == CallStatus::Established;
}

}  // namespace

EnginePullState::EnginePullState(SipService& sip, QObject* parent) : QObject(parent), sip_(sip) {
  connect(&sip_, &SipService::lanesChanged, this, &EnginePullState::follow);
  follow();
}

// Runs once from the constructor and again on each lanesChanged. The old watches are dropped
// first; otherwise a lane that stays would be connected twice. Both copies at the end are needed
// because a new connection reports only later changes.
void EnginePullState::follow() {
  for (const QMetaObject::Connection& watch : watches_) disconnect(watch);
  watches_.clear();
  lanes_.clear();
  active_ = sip_.activeLane();
  for (SipAccountLane* lane : sip_.lanes()) {
    lanes_ << lane;
    watches_ << connect(&lane->callState(), &ObservableBase::changed, this, &EnginePullState::copyLaneCalls);
  }
  if (active_) {
    for (const ObservableBase* value : std::initializer_list<const ObservableBase*>{
             &active_->pullableCalls, &active_->isPullingCall, &active_->pullingCallId})
      watches_ << connect(value, &ObservableBase::changed, this, &EnginePullState::copyActiveLane);
  }
  copyActiveLane();
  copyLaneCalls();
}

void EnginePullState::copyActiveLane() {
  pullableCalls.set(active_ ? active_->pullableCalls.value() : QList<RemoteDeviceCall>{});
  isPullingCall.set(active_ && active_->isPullingCall.value());
  pullingCallId.set(active_ ? active_->pullingCallId.value() : std::nullopt);
}

void EnginePullState::copyLaneCalls() {
  bool live = false;
  for (const QPointer<SipAccountLane>& lane : lanes_)
    if (lane && isLive(lane->callState().value().status)) live = true;
  anyLaneInCall.set(live);
}

}  // namespace tolvane

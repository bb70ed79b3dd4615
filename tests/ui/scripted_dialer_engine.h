#pragma once

// A dialer engine that records the calls, key tones and pulls it is asked for. Placing a call or pulling one
// waits for `finish` when `holdCalls` is set, so a test can act while the request runs; the pull state is
// set by the test.

#include "presentation/screens/dialer/dialer_engine.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QStringList>

namespace tolvane {

class ScriptedEngine : public QObject, public DialerEngine {
  Q_OBJECT
 public:
  Observable<AppCallState> state;
  Observable<RegistrationStatus> registration{RegistrationStatus::Registered};
  QStringList placed;
  QList<std::optional<DidModel>> callerIds;  // the line of each placed call
  QStringList tones;
  Observable<QList<RemoteDeviceCall>> pullable;
  Observable<bool> pulling{false};
  Observable<std::optional<QString>> pullingId;
  Observable<bool> incoming{false};
  Observable<bool> laneInCall{false};
  QStringList pulls;
  bool holdCalls = false;
  CallResult result = CallResult::ok();

  const Observable<AppCallState>& callState() const override { return state; }
  const Observable<RegistrationStatus>& registrationStatus() const override { return registration; }
  QCoro::Task<CallResult> makeCall(QString number, std::optional<DidModel> line) override {
    placed << number;
    callerIds << line;
    if (holdCalls) co_await qCoro(this, &ScriptedEngine::finish);
    // A copy: returning the member itself would hand it over and leave the next answer empty.
    CallResult answer = result;
    co_return answer;
  }
  void sendDtmf(const QString& key) override { tones << key; }
  const Observable<QList<RemoteDeviceCall>>& pullableCalls() const override { return pullable; }
  const Observable<bool>& isPullingCall() const override { return pulling; }
  const Observable<std::optional<QString>>& pullingCallId() const override { return pullingId; }
  const Observable<bool>& hasIncomingCall() const override { return incoming; }
  const Observable<bool>& anyLaneInCall() const override { return laneInCall; }
  QCoro::Task<CallResult> pullCall(QString callId) override {
    pulls << callId;
    if (holdCalls) co_await qCoro(this, &ScriptedEngine::finish);
    // A copy: returning the member itself would hand it over and leave the next answer empty.
    CallResult answer = result;
    co_return answer;
  }
  void setStatus(CallStatus status) { state.set(AppCallState{.status = status}); }

 Q_SIGNALS:
  void finish();
};

}  // namespace tolvane

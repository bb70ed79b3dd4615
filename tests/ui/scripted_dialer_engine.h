#pragma once

// A dialer engine that records the calls and key tones it is asked for. Placing a call waits for `finish`
// when `holdCalls` is set, so a test can act while the request runs.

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
  bool holdCalls = false;
  CallResult result = CallResult::ok();

  const Observable<AppCallState>& callState() const override { return state; }
  const Observable<RegistrationStatus>& registrationStatus() const override { return registration; }
  QCoro::Task<CallResult> makeCall(QString number, std::optional<DidModel> line) override {
    placed << number;
    callerIds << line;
    if (holdCalls) co_await qCoro(this, &ScriptedEngine::finish);
    co_return result;
  }
  void sendDtmf(const QString& key) override { tones << key; }
  void setStatus(CallStatus status) { state.set(AppCallState{.status = status}); }

 Q_SIGNALS:
  void finish();
};

}  // namespace tolvane

/*
 * Puts the SIP service, the call manager and an owned EnginePullState behind the one interface the
 * dialer knows. Pull state is answered inline from that member, the rest from the services.
 */
#pragma once

// The dialer's engine interface over the telephony engine's services.

#include "presentation/screens/dialer/dialer_engine.h"
#include "presentation/screens/dialer/engine_pull_state.h"

namespace tolvane {

class CallManager;
class SipService;

class EngineDialer : public DialerEngine {
 public:
  EngineDialer(SipService& sip, CallManager& calls) : sip_(sip), calls_(calls), pull_(sip) {}

  const Observable<AppCallState>& callState() const override;
  const Observable<RegistrationStatus>& registrationStatus() const override;
  QCoro::Task<CallResult> makeCall(QString number, std::optional<DidModel> line) override;
  void sendDtmf(const QString& key) override;
  const Observable<QList<RemoteDeviceCall>>& pullableCalls() const override { return pull_.pullableCalls; }
  const Observable<bool>& isPullingCall() const override { return pull_.isPullingCall; }
  const Observable<std::optional<QString>>& pullingCallId() const override { return pull_.pullingCallId; }
  const Observable<bool>& hasIncomingCall() const override;
  const Observable<bool>& anyLaneInCall() const override { return pull_.anyLaneInCall; }
  QCoro::Task<CallResult> pullCall(QString callId) override;

 private:
  // Both services are held by reference and must outlive this object; pull_ keeps its own
  // reference to the SIP service as well.
  SipService& sip_;
  CallManager& calls_;
  EnginePullState pull_;
};

}  // namespace tolvane

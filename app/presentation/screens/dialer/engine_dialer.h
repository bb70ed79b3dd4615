#pragma once

// The dialer's engine interface over the telephony engine's services.

#include "presentation/screens/dialer/dialer_engine.h"

namespace tolvane {

class CallManager;
class SipService;

class EngineDialer : public DialerEngine {
 public:
  EngineDialer(SipService& sip, CallManager& calls) : sip_(sip), calls_(calls) {}

  const Observable<AppCallState>& callState() const override;
  const Observable<RegistrationStatus>& registrationStatus() const override;
  QCoro::Task<CallResult> makeCall(QString number, std::optional<DidModel> line) override;
  void sendDtmf(const QString& key) override;

 private:
  SipService& sip_;
  CallManager& calls_;
};

}  // namespace tolvane

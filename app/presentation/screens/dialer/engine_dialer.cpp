/*
 * Forwards the dialer's requests unchanged: call and registration state come from the SIP service,
 * calls, pulls and DTMF go to the call manager. The getters return the services' own observables,
 * so listeners connect to the source itself.
 */
#include "presentation/screens/dialer/engine_dialer.h"

#include "services/sip/call_manager.h"
#include "services/sip/sip_service.h"

namespace tolvane {

const Observable<AppCallState>& EngineDialer::callState() const { return sip_.callState; }

const Observable<RegistrationStatus>& EngineDialer::registrationStatus() const { return sip_.registrationStatus; }

QCoro::Task<CallResult> EngineDialer::makeCall(QString number, std::optional<DidModel> line) {
  return calls_.makeCall(std::move(number), std::move(line));
}

const Observable<bool>& EngineDialer::hasIncomingCall() const { return calls_.hasIncomingCall; }

QCoro::Task<CallResult> EngineDialer::pullCall(QString callId) { return calls_.pullCall(std::move(callId)); }

void EngineDialer::sendDtmf(const QString& key) { calls_.sendDtmf(key); }

}  // namespace tolvane

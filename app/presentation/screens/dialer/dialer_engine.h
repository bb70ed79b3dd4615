#pragma once

// What the dialer needs of the telephony engine: the current call, the registration state, placing a call
// and sending a key tone into the established call.

#include "core/observable.h"
#include "models/did_model.h"
#include "services/sip/app_call_state.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tolvane {

class DialerEngine {
 public:
  virtual ~DialerEngine() = default;
  virtual const Observable<AppCallState>& callState() const = 0;
  virtual const Observable<RegistrationStatus>& registrationStatus() const = 0;
  virtual QCoro::Task<CallResult> makeCall(QString number, std::optional<DidModel> line) = 0;
  virtual void sendDtmf(const QString& key) = 0;
};

}  // namespace tolvane

#pragma once

// What the dialer needs of the telephony engine: the current call, the registration state, placing a call,
// sending a key tone into the established call, and pulling a call from another device of the account.

#include "core/observable.h"
#include "models/did_model.h"
#include "services/sip/app_call_state.h"
#include "services/sip/dialog_info.h"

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

  // The calls on the account's other devices and the pull under way, of the active account's lane (nothing
  // without one).
  virtual const Observable<QList<RemoteDeviceCall>>& pullableCalls() const = 0;
  virtual const Observable<bool>& isPullingCall() const = 0;
  virtual const Observable<std::optional<QString>>& pullingCallId() const = 0;
  // An incoming call is offered.
  virtual const Observable<bool>& hasIncomingCall() const = 0;
  // Some signed-in account's lane has a call connecting, ringing or established.
  virtual const Observable<bool>& anyLaneInCall() const = 0;
  virtual QCoro::Task<CallResult> pullCall(QString callId) = 0;
};

}  // namespace tolvane

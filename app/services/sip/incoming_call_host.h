#pragma once

// What the incoming side's parts (and the pull of a call) ask of the call manager that composes them: the
// shown call, the call page, the local tones, the records, and the one leg of a transfer a decline may end.
// The manager fills it; every member is required.

#include "services/sip/app_call_state.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tolvane {

class IncomingCallRecord;
class IncomingLegs;
class IncomingNotificationFollower;
class RingDecisionMemory;

class IncomingCallHost {
 public:
  virtual ~IncomingCallHost() = default;

  virtual void setCallState(const AppCallState& state) = 0;
  virtual void openCallRoute() = 0;
  virtual void leaveCallRouteIfOpen() = 0;
  virtual bool callRouteShowing() const = 0;

  virtual QCoro::Task<> stopRingtone() = 0;
  virtual void playIncomingRingtone() = 0;
  virtual void ensureIncomingRingtoneForRingingScreen() = 0;
  virtual void playCallWaitingBeep() = 0;

  // The ring forgotten by every part, with the outbound line.
  virtual void clearIncomingCall() = 0;
  virtual void refreshCallRecords() = 0;
  // Ends the consultation leg of a transfer in progress; false when there is none.
  virtual bool endConsultationLeg() = 0;

  // The caller's name improved from the INVITE and the directory, and the shown far end's from the directory.
  virtual QCoro::Task<> nameCallerFromInvite(QString number, std::optional<QString> sipName) = 0;
  virtual void nameRemoteFromContacts(QString number, std::optional<QString> name) = 0;
};

// What the flows of a ringing call (its announcement and INVITE, the answer and decline) share.
struct IncomingSide {
  IncomingCallRecord& ring;
  IncomingLegs& legs;
  RingDecisionMemory& memory;
  IncomingNotificationFollower& notification;
  IncomingCallHost& host;
};

}  // namespace tolvane

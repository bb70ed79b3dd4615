#pragma once

// Outgoing calls and their end: the dialled call with its caller-id line, the INVITE the transfers and
// conferences dial their legs with, the hang-up (the bridged legs of a taken transfer, the host's room leg,
// a leg of a reconnecting lane), and the release of an account's calls at sign-out.

#include "core/observable.h"
#include "models/did_model.h"
#include "models/user_model.h"
#include "services/sip/app_call_state.h"
#include "services/sip/lane_call.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tolvane {

class CallBook;
class CallConferences;
class CallMicrophone;
class CallTransfers;
class IncomingCallAnswerer;
class IncomingCallRecord;
class SipService;

// What the outgoing calls ask of the call manager that composes them: the ring's end, the call timer, the
// call page and the far end's name. The manager fills it; every member is required.
class OutgoingCallHost {
 public:
  virtual ~OutgoingCallHost() = default;
  virtual QCoro::Task<> stopRingtone() = 0;
  // The ring forgotten by every part, with the outbound line.
  virtual void clearIncomingCall() = 0;
  virtual void stopCallTimer() = 0;
  virtual void openCallRoute() = 0;
  virtual void leaveCallRouteIfOpen() = 0;
  virtual void nameRemoteFromContacts(QString number, std::optional<QString> name) = 0;
};

// The parts the hang-up and the sign-out reach.
struct OutgoingSide {
  CallBook& book;
  CallMicrophone& microphone;
  CallTransfers& transfers;
  CallConferences& conferences;
  const IncomingCallRecord& ring;
  IncomingCallAnswerer& answerer;
};

class OutgoingCalls {
 public:
  OutgoingCalls(SipService& sip, OutgoingSide parts, OutgoingCallHost& host);

  // The caller-id line of the outgoing call while it is being placed.
  const Observable<std::optional<QString>>& fromLine() const { return fromLine_; }
  // "Dialing from <line>" while an outgoing call shows its caller-id line.
  std::optional<QString> fromHeading() const;
  // The outgoing call's line went: a later call starts without it.
  void clearFromLine();

  QCoro::Task<CallResult> makeCall(QString number, std::optional<DidModel> line);
  QCoro::Task<CallResult> invite(QString number, std::optional<DidModel> line, QString failedToInitiateMessage);
  QCoro::Task<> hangup();
  QCoro::Task<> releaseForLogout(std::optional<qint64> accountUserId);

 private:
  bool registered() const;
  void setFromLine(const std::optional<DidModel>& line, const UserModel& user);
  LaneCallPtr resolveHangupSipLeg() const;
  bool logoutShouldHangup() const;
  void writeEndedState();
  void setCallState(const AppCallState& state);

  SipService& sip_;
  OutgoingSide parts_;
  OutgoingCallHost& host_;
  Observable<std::optional<QString>> fromLine_;
};

}  // namespace tolvane

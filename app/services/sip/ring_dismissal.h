#pragma once

// The end of a ring decided away from the ringing screen: a push that the call ended, was missed or was
// answered on another device, the decline button of a call notification; and the records of calls the user
// handled (no missed-call alert follows) or answered here.

#include "models/notification_data.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tolvane {

class CdrService;
class IncomingCallHost;
class IncomingCallRecord;
class IncomingLegs;
class IncomingNotificationFollower;
class LaneCall;
class SipService;

class RingDismissal {
 public:
  RingDismissal(SipService& sip, CdrService& cdr, IncomingCallRecord& ring, IncomingLegs& legs,
                IncomingNotificationFollower& notification, IncomingCallHost& host)
      : sip_(sip), cdr_(cdr), ring_(ring), legs_(legs), notification_(notification), host_(host) {}

  // Ends the local ring of a call that a push reports ended ("remote"), missed ("missed") or answered on
  // another device ("answered elsewhere"). A push for another call leaves a live SIP ring of another caller
  // alone, and nothing changes while a call is established and nothing rings.
  QCoro::Task<> dismissFromRemote(NotificationData notification, QString reason);
  // Declines (603) only the call the notification announced, and only while that call still rings.
  QCoro::Task<> rejectQuietNotification(qint64 accountUserId, std::optional<QString> callId,
                                        std::optional<QString> callerNumber, bool isCallWaiting);
  // Absent values are the ringing call's.
  void markHandledByUser(std::optional<qint64> accountUserId = std::nullopt,
                         std::optional<QString> callId = std::nullopt,
                         std::optional<QString> callerNumber = std::nullopt);
  // The ringing call was answered here: remembered, and reported to the records.
  void rememberLocallyAnswered(qint64 accountUserId);
  void forgetLocallyAnswered() { locallyAnsweredCallId_.reset(); }
  // Whether the call a notification names was answered on this device.
  bool isLocallyAnswered(const NotificationData& notification) const;

 private:
  bool notificationNamesCall(const std::optional<QString>& notificationCallId, qint64 accountUserId,
                             const LaneCall& call, bool callWaiting) const;

  SipService& sip_;
  CdrService& cdr_;
  IncomingCallRecord& ring_;
  IncomingLegs& legs_;
  IncomingNotificationFollower& notification_;
  IncomingCallHost& host_;
  // The call id last reported as answered on this device.
  std::optional<QString> locallyAnsweredCallId_;
};

}  // namespace tolvane

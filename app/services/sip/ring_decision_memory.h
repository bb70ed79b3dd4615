#pragma once

// What is remembered of rings that ended: the one the user declined (8 s), so that its late announcement or
// INVITE does not ring again, and the one SIP ended (10 s), so that a late announcement of it is not shown.

#include "models/notification_data.h"

#include <QString>

#include <optional>

namespace tolvane {

class IncomingCallRecord;

class RingDecisionMemory {
 public:
  explicit RingDecisionMemory(IncomingCallRecord& ring) : ring_(ring) {}

  // The ring named by its call id, else by its caller, is the one declined a moment ago.
  bool isSameDeclinedRing(const std::optional<QString>& callId, const std::optional<QString>& callerNumber);
  // A late INVITE of the ring the user declined before its INVITE: the decline is used up.
  bool consumeDeclinedBeforeInvite(const std::optional<QString>& callId, const std::optional<QString>& callerNumber);
  // The ringing call was declined; `beforeInvite` while it was only announced.
  void markDeclined(bool beforeInvite);
  // A new ring: a decline of another one is forgotten, and so is an answer queued for another ring.
  void forgetStaleDecision(const std::optional<QString>& callId, const std::optional<QString>& callerNumber);
  void rememberSipEndedRing();
  bool isLatePushForSipEndedRing(const NotificationData& data) const;

 private:
  struct DeclinedRing {
    qint64 atMs = 0;
    QString callId;
    QString callerNumber;
    // Declined while only announced: its INVITE may still come and is turned away then. A declined SIP call
    // has had its INVITE, so the caller's next INVITE is a new call that must ring.
    bool beforeInvite = false;
  };
  struct SipEndedRing {
    std::optional<qint64> accountUserId;
    qint64 endedAtMs = 0;
    QString callerNumber;
  };

  IncomingCallRecord& ring_;
  std::optional<DeclinedRing> declinedRing_;
  std::optional<SipEndedRing> lastSipEndedRing_;
};

}  // namespace tolvane

#pragma once

// The call ids of the notifications the call manager raises itself for a call that rings while the user is
// busy: another line's call, or a call waiting during an established one. Each names its SIP call, so that a
// decline pressed on a notification that outlived its call cannot reach the next call of the same account.

#include <QString>

namespace tolvane {

// The notification of the call ringing on the user's own line, whatever its SIP call.
inline QString liveIncomingNotificationId() {
  return QStringLiteral("sip_live_incoming");
}

inline QString quietCallNotificationId(bool callWaiting, qint64 accountUserId, const QString& sipCallId) {
  return (callWaiting ? QStringLiteral("sip_callwaiting_") : QStringLiteral("sip_secondary_")) +
         QString::number(accountUserId) + QLatin1Char('|') + sipCallId;
}

}  // namespace tolvane

#pragma once

// The texts of the call alerts: who calls, which line or queue is called, and the call-ended title. The
// labels may load the signed-in sessions from storage first (a notification can arrive before they are).

#include "models/notification_data.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace tolvane::notification_texts {

// The caller as a person's or the directory's name, else a number-like text, else "Unknown".
QString callerText(const NotificationData& payload);
// "Call ended", or "Call ended — " and the caller.
QString callEndedTitle(const NotificationData& payload);
// The called call queue's name, or empty.
QCoro::Task<QString> queueLabel(NotificationData payload);
// The called queue, else the called line or account, or empty.
QCoro::Task<QString> receiverLabel(NotificationData payload);

}  // namespace tolvane::notification_texts

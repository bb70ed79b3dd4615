#pragma once

// Turns a push message into the application's reactions: a chat, SMS or fax message updates the open lists
// and raises the conversation toast unless the conversation is open or the account is in do-not-disturb;
// an ended, missed or answered-elsewhere call stops the ringing, clears the call alerts and raises the
// missed-call or call-ended toast; a dismissal tells the fax screens that a conversation was read.
//
// The desktop subscribes to no push service: the realtime feed (realtime_push_feed.h) hands call records
// in as messages of this shape, and a platform that delivers push messages hands its own.

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tolvane {

struct NotificationData;

struct PushMessage {
  std::optional<QString> messageId;
  std::optional<QString> from;
  std::optional<QDateTime> sentTime;
  std::optional<QString> collapseKey;
  // The notification part, when the message has one.
  std::optional<QString> notificationTitle;
  std::optional<QString> notificationBody;
  Json data = Json::object();  // texts
};

namespace push_messages {

QCoro::Task<> displayFromRemoteMessage(PushMessage message, bool isBackground = false);
// One information entry of nine lines; absent values print as "null".
void logRawPayload(const PushMessage& message, const QString& label);
// True when a call message belongs to no signed-in account.
bool dropCallPushForSignedOutAccount(const NotificationData& payload);

}  // namespace push_messages
}  // namespace tolvane

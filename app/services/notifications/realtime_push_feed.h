#pragma once

// The desktop's source of call messages for the push pipeline: every incoming call record that the
// realtime socket delivers while the main window is not in front becomes an answered or missed call
// message of the record's account. The records carry no call id, so the pipeline's answered-here test
// falls back to "a call was answered on this device lately".

#include "services/notifications/push_message_handler.h"

#include <optional>

namespace tolvane {

struct CdrModel;
class SocketManager;

namespace realtime_push_feed {

// Listens to the socket's call records (once per socket; the listener holds no state of its own).
void attach(SocketManager& socket);
// The message for a call record of `accountId`; none for an outgoing call.
std::optional<PushMessage> messageForCallRecord(qint64 accountId, const CdrModel& record);

}  // namespace realtime_push_feed

// Registers the front's answers to the realtime socket and attaches the feed to it (start-up, once the
// configuration is loaded).
void installNotifications(SocketManager& socket);

}  // namespace tolvane

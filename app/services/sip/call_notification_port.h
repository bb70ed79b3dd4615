#pragma once

// The call engine behind the notification front's call port: pushes and notification buttons reach the call
// manager and the incoming-call bookkeeping through it. The other way, the call manager's alerts reach the
// notification front.

#include <QCoro/QCoroTask>

#include <functional>

namespace tolvane {

class CallManager;

// Registers the call manager as the notification front's call engine, and the front as the call manager's
// alerts, for the life of the process. `syncCallBubble` brings the call bubble (drawn above this layer) into
// line with the engine when an incoming-call alert asks for it.
void installCallNotifications(CallManager& calls, std::function<QCoro::Task<>()> syncCallBubble);

}  // namespace tolvane

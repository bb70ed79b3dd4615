#pragma once

// The call engine behind the notification front's call port: pushes and notification buttons reach the call
// manager and the incoming-call bookkeeping through it.

namespace tolvane {

class CallManager;

// Registers the call manager as the notification front's call engine for the life of the process.
void installCallNotifications(CallManager& calls);

}  // namespace tolvane

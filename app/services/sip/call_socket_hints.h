#pragma once

// The call engine behind the realtime socket's incoming-call events: their hints name the ringing call's
// account and queue, and the event itself announces the call before its INVITE.

namespace tolvane {

class CallManager;

// Registers the call manager as the socket's incoming-call consumer for the life of the process.
void installCallSocketHints(CallManager& calls);

}  // namespace tolvane

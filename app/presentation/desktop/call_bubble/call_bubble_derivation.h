#pragma once

// What the call bubble shows, derived from the telephony engine's current values. Only the main window
// derives it; the bubble receives the result.

#include "presentation/screens/call/call_engine.h"
#include "services/desktop_call_bubble/call_bubble_snapshot.h"

namespace tolvane {

// `networkBars` as the network quality monitor reports it (taken into 0..3 here).
CallBubbleSnapshot deriveCallBubbleSnapshot(const CallEngine& engine, int networkBars);

// The running call's status line in the bubble: "mm:ss" while established (minutes keep counting past an
// hour: the bubble has room for one short line), otherwise what the call is doing.
QString callBubbleStatusText(const AppCallState& state);

}  // namespace tolvane

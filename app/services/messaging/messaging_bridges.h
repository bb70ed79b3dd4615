#pragma once

// Plugs the messaging services into the realtime socket's ChatAlerts port (chat sounds, alert claims, the
// conversation on screen, read receipts). Called at start-up; anything registered before (a test's fake)
// is left alone.

namespace tolvane {

void installMessagingBridges();

}  // namespace tolvane

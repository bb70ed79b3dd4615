#pragma once

// The account-session and billing-suspension services serving the seams of the REST client
// (data_sources/api_hooks.h) and of the realtime socket (services/socket_event_ports.h). Installed when the
// process-wide client or socket manager is first used, unless something else (a test) registered its own.

namespace tolvane {

void installSessionBridges();

}  // namespace tolvane

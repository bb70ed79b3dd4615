#pragma once

// Wires the account services to the REST client's seams (account_api_hooks.h) and to the realtime socket
// (services/socket_event_ports.h), and makes sign-in and sign-out drive the real SocketManager
// (RealtimeLines). Called at start-up, followed by the SIP lanes' own bridge (services/sip/sip_lane_bridge.h):
// the SIP engine stands on the account services, never the other way round.
// Anything registered before (a test's fakes) is left alone.

namespace tolvane {

void installSessionBridges();

}  // namespace tolvane

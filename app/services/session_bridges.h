#pragma once

// Wires the account services to the REST client's seams (account_api_hooks.h) and to the realtime socket
// (services/socket_event_ports.h), and makes sign-in and sign-out drive the real SocketManager
// (RealtimeLines) and the SIP lanes (SipLaneControl). Called at start-up; also when the process-wide client or socket manager is first used.
// Anything registered before (a test's fakes) is left alone.

namespace tolvane {

void installSessionBridges();

}  // namespace tolvane

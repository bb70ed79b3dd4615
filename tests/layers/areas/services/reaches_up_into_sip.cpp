// The account services at the top of services/ reach up into the SIP engine.
#include "services/session_bridges.h"
#include "services/sip/sip_lane_bridge.h"

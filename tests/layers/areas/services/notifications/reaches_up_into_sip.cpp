// The notification front reaches up into the SIP engine that stands on it.
#include "services/notifications/notification_ports.h"
#include "services/sip/call_manager.h"

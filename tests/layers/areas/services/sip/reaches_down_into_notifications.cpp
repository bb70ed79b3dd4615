// The SIP engine uses the notification front below it and the account services, as it may.
#include "services/notifications/notification_ports.h"
#include "services/session_neighbours.h"
#include "services/sip/call_manager.h"

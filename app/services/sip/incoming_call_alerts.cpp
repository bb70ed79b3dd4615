/*
 * Fetches the alert front from the registry, where its implementation is looked up.
 */
#include "services/sip/incoming_call_alerts.h"

#include "core/registry.h"

namespace tolvane {

IncomingCallAlerts& IncomingCallAlerts::current() { return Registry::instance().service<IncomingCallAlerts>(); }

}  // namespace tolvane

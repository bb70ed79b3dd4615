/*
 * Fetches the program's registered contact directory from the registry at each call.
 */
#include "services/sip/call_contacts.h"

#include "core/registry.h"

namespace tolvane {

CallContacts& CallContacts::current() { return Registry::instance().service<CallContacts>(); }

}  // namespace tolvane

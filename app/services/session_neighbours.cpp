/*
 * Looks up each neighbouring subsystem in the shared registry every time current() is called and
 * keeps no pointer of its own, so an implementation must be registered under the abstract type
 * before sign-in or sign-out reaches it.
 */
#include "services/session_neighbours.h"

#include "core/registry.h"

namespace tolvane {

SipLaneControl& SipLaneControl::current() { return Registry::instance().service<SipLaneControl>(); }
RealtimeLines& RealtimeLines::current() { return Registry::instance().service<RealtimeLines>(); }
ContactDirectory& ContactDirectory::current() { return Registry::instance().service<ContactDirectory>(); }
CalendarReminders& CalendarReminders::current() { return Registry::instance().service<CalendarReminders>(); }
TaskbarBadge& TaskbarBadge::current() { return Registry::instance().service<TaskbarBadge>(); }
FirebaseAuthSession& FirebaseAuthSession::current() { return Registry::instance().service<FirebaseAuthSession>(); }

}  // namespace tolvane

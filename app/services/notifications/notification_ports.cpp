/*
 * Resolves the notification code's neighbours through the registry, so callers depend on the
 * interfaces alone. The pages are the exception: they may be absent, and the pointer given to
 * setMain serves when none is registered.
 */
#include "services/notifications/notification_ports.h"

#include "core/registry.h"

namespace tolvane {

NotificationWindow& NotificationWindow::current() { return Registry::instance().service<NotificationWindow>(); }
NotificationCalls& NotificationCalls::current() { return Registry::instance().service<NotificationCalls>(); }
NotificationShell& NotificationShell::current() { return Registry::instance().service<NotificationShell>(); }
NotificationFax& NotificationFax::current() { return Registry::instance().service<NotificationFax>(); }
namespace {

NotificationPages*& mainPages() {
  static NotificationPages* pages = nullptr;
  return pages;
}

}  // namespace

// Stores the pointer without taking ownership. Pass null before the pages object is destroyed, or
// current() would go on returning a dangling pointer.
void NotificationPages::setMain(NotificationPages* pages) { mainPages() = pages; }

NotificationPages* NotificationPages::current() {
  if (auto* registered = Registry::instance().find<NotificationPages>()) return registered;
  return mainPages();
}

NotificationFeeds& NotificationFeeds::instance() { return Registry::instance().service<NotificationFeeds>(); }
NotificationContacts& NotificationContacts::current() { return Registry::instance().service<NotificationContacts>(); }

}  // namespace tolvane

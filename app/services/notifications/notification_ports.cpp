#include "services/notifications/notification_ports.h"

#include "core/registry.h"

namespace tolvane {

NotificationWindow& NotificationWindow::current() { return Registry::instance().service<NotificationWindow>(); }
NotificationCalls& NotificationCalls::current() { return Registry::instance().service<NotificationCalls>(); }
NotificationShell& NotificationShell::current() { return Registry::instance().service<NotificationShell>(); }
NotificationFax& NotificationFax::current() { return Registry::instance().service<NotificationFax>(); }
NotificationFeeds& NotificationFeeds::instance() { return Registry::instance().service<NotificationFeeds>(); }
NotificationContacts& NotificationContacts::current() { return Registry::instance().service<NotificationContacts>(); }

}  // namespace tolvane

#pragma once

// The steps that what a notification opens is made of. The page steps read or move the window's current
// page stack (NotificationPages::current()); with none, no page is showing and nothing moves.

#include "models/notification_data.h"
#include "services/notifications/notification_ports.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tolvane {

NotificationPages::Page notifiedTopPage();
bool isNotifiedTopPage(NotificationPages::Page page);
// One move of the page stack.
void moveNotifiedPages(void (NotificationPages::*move)());
// The shell itself or a drawer page over it.
bool isOnShellPage(NotificationPages::Page page);
// Returns once the splash is gone, or after about five seconds of it.
QCoro::Task<> waitWhileSplash();
// Returns once the window has drawn its next frame; at once while there is no window.
QCoro::Task<> waitForNextFrame();

// The account the payload names, when it names one that fits an id.
std::optional<qint64> notifiedAccountId(const NotificationData& payload);

}  // namespace tolvane

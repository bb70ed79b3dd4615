#pragma once

// How a drawer host (the shell, a drawer page) fills its NavDrawer: name, e-mail, accounts and the active
// one from the session services, unread counts from the shell's controller, the entries from the host; and
// the drawer rebuilt whenever the active account, the signed-in accounts or the unread counts change.

#include <QString>
#include <functional>

#include "presentation/navigation/routes.h"

namespace tolvane {

class AnimatedDrawerScreen;
class NavController;
class NavDrawer;

struct DrawerEntries {
  std::function<void()> onClose;
  std::function<void()> onHome;
  std::function<void()> onCalendar;
  std::function<void()> onMeetings;
  std::function<void()> onFax;
  std::function<void()> onPreferences;
};

// `keyPrefix` + active account id + "_" + number of signed-in accounts names the drawer's view.
NavDrawer* buildNavDrawer(const DrawerEntries& entries, const QString& keyPrefix);

// Opens a drawer page: the fax and meetings pages, when already on top, are refreshed in place instead of
// opened a second time; otherwise the page replaces the drawer page on top, or is pushed over the shell.
void openDrawerRoute(Routes route);

// Puts a fresh drawer into `screen` now and on every change that the drawer shows.
void bindDrawer(AnimatedDrawerScreen* screen, DrawerEntries entries, const QString& keyPrefix);

}  // namespace tolvane

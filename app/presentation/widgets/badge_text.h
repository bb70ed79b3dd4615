#pragma once

#include <QString>

namespace tolvane {

// An unread badge's text, the same in the tab bar and the drawer: the count below 100, else "99+".
QString navBadgeText(int count);

}  // namespace tolvane

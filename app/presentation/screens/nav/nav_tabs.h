#pragma once

// The shell's tabs: small integers that the notification routing and the drawer pages also use, the
// permission each one needs, and what its bar entry shows.

#include <QList>
#include <QString>
#include <functional>

namespace tolvane {

namespace tabs {
inline constexpr int home = 0;
inline constexpr int chats = 1;
inline constexpr int messages = 2;
inline constexpr int contacts = 3;
inline constexpr int dialer = 4;
}  // namespace tabs

// The tabs a role may see, ascending: home, then chats ("teamchat.read"), messages ("sms.read"), contacts
// ("contact.read"), then the dialer.
QList<int> visibleTabsFor(const std::function<bool(const QString& permission)>& hasPermission);

struct NavTabLook {
  QString label;
  QString iconName;  // the pair assets/icons/nav/<name>_outlined.svg and <name>_filled.svg
  QString keyPrefix;  // the tab body's view key begins with it
};
// Tab numbers other than 0 to 3 are the dialer.
NavTabLook navTabLook(int tab);

}  // namespace tolvane

#pragma once

// The host's side of the taskbar badge channel on the free desktops: the count goes to the launcher through
// the LauncherEntry "Update" signal on the session bus (docks and task managers draw it on the program's
// button). The badge image itself is drawn here too, so every host shows the same red disc.

#include "host/host_method_channel.h"

#include <QDBusConnection>
#include <QImage>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace tolvane::host {

// The count of a "setBadge" call: an integer, or a map with an integer under "count"; anything else is 0.
// A 64-bit count is taken whole: 2^32 + 2 is a large count, not 2.
qint64 readBadgeCount(const QVariant& arguments);

// The badge's text: the count for 1 to 99, "99+" from 100 on; empty without a badge.
QString badgeText(qint64 count);

// The 32 x 32 badge (premultiplied ARGB): a red disc in (1, 1, 30, 30) with the text in bold white, centred;
// a null image for a count of 0 or less.
QImage renderBadgeImage(qint64 count);

class BadgeChannel {
 public:
  // `appUri` names the program's desktop entry ("application://tolvane.desktop").
  BadgeChannel(HostMethodChannel& channel, QDBusConnection bus, QString appUri);
  // The bus is opened by the first count sent: connecting waits on the bus daemon, which the window's first
  // frame must not.
  BadgeChannel(HostMethodChannel& channel, std::function<QDBusConnection()> openBus, QString appUri);

  // The count on the button now (0: no badge).
  qint64 shownCount() const { return shown_; }

 private:
  void handle(const QString& method, const QVariant& arguments, const MethodResult& result);
  void show(qint64 count);

  std::function<QDBusConnection()> openBus_;
  std::optional<QDBusConnection> bus_;
  QString appUri_;
  qint64 shown_ = 0;
};

}  // namespace tolvane::host

#pragma once

// Opens a link with the system's default handler. Only web, mail and telephone links leave the program;
// anything else, and any link the system cannot open, shows the error toast "Can not launch url".

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

namespace tolvane {

struct LauncherUtil {
  static QCoro::Task<void> link(QString url);
  // True for the schemes that may be handed to the system: http, https, mailto and tel.
  static bool isLaunchable(const QUrl& url);
};

}  // namespace tolvane

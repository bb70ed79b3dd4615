/*
 * Checks a link's scheme and its essential part, then hands it to the desktop; refusal and failure
 * share one warning and toast.
 */
#include "core/utils/launcher_util.h"

#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"

#include <QDesktopServices>

namespace tolvane {

bool LauncherUtil::isLaunchable(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
  if (scheme == QLatin1String("mailto") || scheme == QLatin1String("tel")) return !url.path().isEmpty();
  return false;
}

QCoro::Task<void> LauncherUtil::link(QString url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!isLaunchable(parsed) || !QDesktopServices::openUrl(parsed)) {
    // The message matches no failure word, so setting `error` gets it printed. Only the scheme is
    // logged, not the address.
    logWarning(QStringLiteral("[Launcher] Could not open a link"), {.error = parsed.scheme(), .showStack = false});
    ToastPresenter::current().error(QStringLiteral("Can not launch url"));
  }
  co_return;
}

}  // namespace tolvane

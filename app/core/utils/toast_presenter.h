#pragma once

// The in-app toast as the core's helpers use it. The shell installs the real toasts with
// `Registry::put<ToastPresenter>`; until then toasts go to the log only.

#include <QString>

namespace tolvane {

class ToastPresenter {
 public:
  virtual ~ToastPresenter() = default;
  virtual void error(const QString& title, const QString& message = {});
  virtual void success(const QString& title, const QString& message = {});
  virtual void info(const QString& title, const QString& message = {});
  // A success toast shown for `durationMs` instead of the automatic time (a saved file's path, to be read).
  virtual void successFor(const QString& title, const QString& message, int durationMs);
  // An information toast without a timeout: it stays until replaced or closed. `tag` names it for `hideTag`.
  virtual void stickyInfo(const QString& title, const QString& message, const QString& tag);
  // Hides the toast on screen only when it was shown with `tag`.
  virtual void hideTag(const QString& tag);

  // The installed presenter (the log-only one when none is installed).
  static ToastPresenter& current();
};

}  // namespace tolvane

#pragma once

// The in-app toast as the core's helpers use it. The root view fills it with the window's toasts as it is
// made, before anything can show one; tests get a quiet stand-in.

#include <QString>

namespace tolvane {

class ToastPresenter {
 public:
  virtual ~ToastPresenter() = default;
  virtual void error(const QString& title, const QString& message = {}) = 0;
  virtual void success(const QString& title, const QString& message = {}) = 0;
  virtual void info(const QString& title, const QString& message = {}) = 0;
  // A success toast shown for `durationMs` instead of the automatic time (a saved file's path, to be read).
  virtual void successFor(const QString& title, const QString& message, int durationMs) = 0;
  // An information toast without a timeout: it stays until replaced or closed. `tag` names it for `hideTag`.
  virtual void stickyInfo(const QString& title, const QString& message, const QString& tag) = 0;
  // Hides the toast on screen only when it was shown with `tag`.
  virtual void hideTag(const QString& tag) = 0;

  // The installed presenter.
  static ToastPresenter& current();
};

}  // namespace tolvane

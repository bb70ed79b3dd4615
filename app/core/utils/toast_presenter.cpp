#include "core/utils/toast_presenter.h"

#include "core/registry.h"
#include "core/utils/app_logger.h"

namespace tolvane {

void ToastPresenter::error(const QString& title, const QString& message) {
  logInfo(QStringLiteral("[Toast] error: ") + title + (message.isEmpty() ? QString() : QStringLiteral(": ") + message));
}
void ToastPresenter::success(const QString& title, const QString& message) {
  logInfo(QStringLiteral("[Toast] success: ") + title + (message.isEmpty() ? QString() : QStringLiteral(": ") + message));
}
void ToastPresenter::info(const QString& title, const QString& message) {
  logInfo(QStringLiteral("[Toast] info: ") + title + (message.isEmpty() ? QString() : QStringLiteral(": ") + message));
}

void ToastPresenter::successFor(const QString& title, const QString& message, int) { success(title, message); }

void ToastPresenter::stickyInfo(const QString& title, const QString& message, const QString& tag) {
  logInfo(QStringLiteral("[Toast] info (") + tag + QStringLiteral("): ") + title +
          (message.isEmpty() ? QString() : QStringLiteral(": ") + message));
}
void ToastPresenter::hideTag(const QString&) {}

ToastPresenter& ToastPresenter::current() { return Registry::instance().service<ToastPresenter>(); }

}  // namespace tolvane

#pragma once

// The two plain ways the controllers report a failure: to the log with the exception's text, or as an error
// toast with a title alone.

#include <QString>

#include <exception>

#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"

namespace tolvane {

// `what` and the exception's description go to the log, without a stack.
inline void logFailure(const char* what, const std::exception& e) {
  logError(QString::fromLatin1(what), {.error = QString::fromUtf8(e.what()), .showStack = false});
}

inline void toastError(const QString& title) { ToastPresenter::current().error(title); }

}  // namespace tolvane

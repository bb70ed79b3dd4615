/*
 * Ends waiting operations by queuing their rejections on the application's event loop.
 */
#include "platform/rtc/pending_operations.h"

#include <QCoreApplication>

namespace tolvane::rtc {

void PendingOperations::rejectAll(const QString& why) {
  // The list is emptied first, so a second call finds nothing to reject.
  for (auto& op : std::exchange(operations_, {})) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [reject = op.reject, why] { reject(RtcError(QStringLiteral("InvalidStateError"), why)); },
        Qt::QueuedConnection);
  }
}

}  // namespace tolvane::rtc

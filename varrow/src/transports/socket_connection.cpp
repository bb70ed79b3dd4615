#include "varrow/transports/socket_connection.h"

#include "varrow/core/logger.h"

#include <QTimer>

namespace varrow {

void SocketConnection::send(const QString& message) {
  queue_.push_back(message);
  scheduleQueue();
}

void SocketConnection::scheduleQueue() {
  if (queueScheduled_ || queue_.empty() || !context()) return;
  queueScheduled_ = true;
  QTimer::singleShot(0, context(), [this] {
    queueScheduled_ = false;
    if (queue_.empty()) return;
    const QString message = queue_.front();
    queue_.pop_front();
    if (isOpen()) {
      logger().d(QStringLiteral("send: \n\n") + message);
      write(message);
    }
    scheduleQueue();
  });
}

void SocketConnection::reportOpen() {
  if (onOpen) onOpen();
}

void SocketConnection::reportMessage(const SocketData& data) {
  if (onMessage) onMessage(data);
}

void SocketConnection::reportClose(std::optional<int> code, const QString& reason) {
  if (closeReported_) return;
  closeReported_ = true;
  queue_.clear();
  if (onClose) onClose(code, reason);
}

void SocketConnection::retire(std::unique_ptr<SocketConnection> connection) {
  if (!connection) return;
  connection->onOpen = nullptr;
  connection->onMessage = nullptr;
  connection->onClose = nullptr;
  connection->close();
  SocketConnection* raw = connection.release();
  QTimer::singleShot(0, [raw] { delete raw; });
}

}  // namespace varrow

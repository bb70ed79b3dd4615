/*
 * Sends queued messages through the event loop and controls when a connection object may be freed.
 * send() only queues; each timer turn takes one message and schedules the next. retire() and the
 * end of the outermost handler share the freeing between them.
 */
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
  QTimer::singleShot(0, context(), handler([this] {
    // Cleared first, or the scheduleQueue() call below would return without arranging the next
    // turn.
    queueScheduled_ = false;
    if (queue_.empty()) return;
    const QString message = queue_.front();
    queue_.pop_front();
    if (isOpen()) {
      logger().d(QStringLiteral("send: \n\n") + message);
      write(message);
    }
    scheduleQueue();
  }));
}

void SocketConnection::reportOpen() {
  if (onOpen) onOpen();
}

void SocketConnection::reportMessage(const SocketData& data) {
  if (onMessage) onMessage(data);
}

void SocketConnection::reportClose(std::optional<int> code, const QString& reason) {
  if (closeReported_) return;
  // Set before the callback, so a close reported from within onClose is dropped.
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
  // Inside one of its handlers: that handler frees it when it returns.
  if (connection->inHandler()) connection.release()->retired_ = true;
}

SocketConnection::Handling::~Handling() {
  // With nested handlers the count is above 1, so an inner one only decrements it and the
  // outermost deletes.
  if (connection_->handling_ == 1 && connection_->retired_) {
    delete connection_;  // with handling_ still 1, so its destructor knows where it runs
    return;
  }
  --connection_->handling_;
}

}  // namespace varrow

#pragma once

// The live connection behind a socket: owns the platform connection and the outgoing queue, and reports
// open, received messages and close through three callbacks. A socket makes a new connection object for
// every connect; the old one is retired first, so nothing it still reports can reach the socket.

#include "varrow/transports/varrow_socket_interface.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace varrow {

class SocketConnection {
 public:
  virtual ~SocketConnection() = default;

  std::function<void()> onOpen;
  std::function<void(const SocketData&)> onMessage;
  std::function<void(std::optional<int>, const QString&)> onClose;

  virtual void open() = 0;
  // Closes the platform connection; its close is reported through onClose when it completes.
  virtual void close() = 0;

  // Messages are written one per turn of the event loop in the order given; a message whose turn comes
  // before the connection is open is dropped.
  void send(const QString& message);

  // Mutes every callback, closes the connection and frees the object once the event loop is back, so a
  // connection can be retired from inside its own callback.
  static void retire(std::unique_ptr<SocketConnection> connection);

 protected:
  // The QObject that lives as long as the platform connection (guards deferred work).
  virtual QObject* context() const = 0;
  virtual bool isOpen() const = 0;
  virtual void write(const QString& message) = 0;

  void reportOpen();
  void reportMessage(const SocketData& data);
  // Reports the close once; later reports of the same connection are dropped.
  void reportClose(std::optional<int> code, const QString& reason);
  bool closeReported() const { return closeReported_; }

 private:
  void scheduleQueue();

  std::deque<QString> queue_;
  bool queueScheduled_ = false;
  bool closeReported_ = false;
};

}  // namespace varrow

#pragma once

// The live connection behind a socket: owns the platform connection and the outgoing queue, and reports
// open, received messages and close through three callbacks. A socket makes a new connection object for
// every connect; the old one is retired first, so nothing it still reports can reach the socket.
//
// Every way in from the event loop (a platform signal, a timer) runs as a handler. A connection retired
// while none of its handlers runs is freed at once; one retired from inside its own callback lives until
// that handler has returned. Nothing waits for a later turn of the event loop, so a connection never
// outlives its socket.

#include "varrow/transports/varrow_socket_interface.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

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

  // Mutes every callback, closes the connection and frees the object (see above).
  static void retire(std::unique_ptr<SocketConnection> connection);

 protected:
  // Wraps a handler of a platform signal or timer; the wrapper takes the same arguments (its return type
  // names them, so that Qt can count the arguments a connected wrapper takes).
  template <typename Fn>
  auto handler(Fn fn) {
    return [this, fn = std::move(fn)](auto&&... args) -> decltype(std::declval<const Fn&>()(args...)) {
      const Handling handling(this);
      fn(args...);
    };
  }
  // True while a handler runs, and in the destructor of a connection that is freed as its handler ends:
  // the platform object is then inside its own signal and may only be deleted later.
  bool inHandler() const { return handling_ > 0; }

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
  class Handling {
   public:
    explicit Handling(SocketConnection* connection) : connection_(connection) { ++connection_->handling_; }
    ~Handling();
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

   private:
    SocketConnection* connection_;
  };

  void scheduleQueue();

  int handling_ = 0;
  bool retired_ = false;
  std::deque<QString> queue_;
  bool queueScheduled_ = false;
  bool closeReported_ = false;
};

}  // namespace varrow

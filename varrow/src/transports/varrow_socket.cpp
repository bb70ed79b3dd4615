/*
 * Runs the life of one replaceable connection behind a socket object that callers keep. `connect`
 * builds a new connection object, hooks its three callbacks and opens it; those callbacks then
 * move the state marks and pass events on to `onconnect`, `ondata` and `ondisconnect`. The marks
 * are updated before the outward callback runs, so a callback that calls back into the socket
 * finds them current.
 */
#include "varrow/transports/varrow_socket.h"

#include "varrow/core/logger.h"

#include <stdexcept>
#include <variant>

namespace varrow {

VarrowSocket::~VarrowSocket() { SocketConnection::retire(std::move(connection_)); }

void VarrowSocket::connect() {
  logger().d(QStringLiteral("connect()"));
  checkArguments();
  const Texts t = texts();
  if (connected_) {
    logger().d(t.stateKind + QStringLiteral(" ") + t.address + QStringLiteral(" is already connected"));
    return;
  }
  if (isConnecting()) {
    logger().d(t.stateKind + QStringLiteral(" ") + t.address + QStringLiteral(" is connecting"));
    return;
  }
  // A connection whose close was already reported is not reported closed a second time.
  if (connection_ && !closeReported_) disconnect();
  logger().d(QStringLiteral("connecting to ") + t.kind + QStringLiteral(" ") + t.address);
  connecting_ = true;
  try {
    // The old object goes to `retire` instead of being deleted outright, because `connect` may be
    // running inside one of that object's own callbacks.
    SocketConnection::retire(std::move(connection_));
    connection_ = makeConnection();
    closeReported_ = false;
    connection_->onOpen = [this] { opened(); };
    connection_->onMessage = [this](const SocketData& data) { received(data); };
    connection_->onClose = [this](std::optional<int> code, const QString& reason) { closed(code, reason); };
    connection_->open();
  } catch (const std::exception& error) {
    const QString text = QString::fromUtf8(error.what());
    logger().e(text, text);
    connected_ = false;
    connecting_ = false;
    logger().e(t.kind + QStringLiteral(" ") + t.address + QStringLiteral(" error: ") + text);
  }
}

void VarrowSocket::opened() {
  const Texts t = texts();
  // Only an opened connection lifts the mark that `disconnect` sets, so after a disconnect `send`
  // keeps throwing even while a new attempt is running.
  closed_ = false;
  connected_ = true;
  connecting_ = false;
  logger().d(t.openedLine);
  logger().d(t.kind + QStringLiteral(" ") + t.address + QStringLiteral(" connected"));
  if (onconnect) onconnect();
}

void VarrowSocket::received(const SocketData& data) {
  logger().d(texts().receivedLine);
  // Bytes are read as Latin-1 just for this blank test, since that maps each byte to one
  // character; `ondata` still gets the original data. A packet of two CRLF pairs trims to nothing
  // and is dropped.
  const QString text = std::holds_alternative<QString>(data) ? std::get<QString>(data)
                                                              : QString::fromLatin1(std::get<QByteArray>(data));
  if (text.trimmed().isEmpty()) {
    logger().d(QStringLiteral("Received and ignored empty packet"));
    return;
  }
  if (ondata) ondata(data);
}

void VarrowSocket::closed(std::optional<int> code, const QString& reason) {
  logger().d(QStringLiteral("Closed [") + (code ? QString::number(*code) : QStringLiteral("null")) +
             QStringLiteral(", ") + reason + QStringLiteral("]!"));
  connected_ = false;
  connecting_ = false;
  closeReported_ = true;
  logClosed();
  if (ondisconnect) ondisconnect(this, false, code, reason);
}

void VarrowSocket::logClosed() {
  const Texts t = texts();
  logger().d(t.kind + QStringLiteral(" ") + t.address + QStringLiteral(" closed"));
}

bool VarrowSocket::send(const QString& message) {
  logger().d(QStringLiteral("send()"));
  if (closed_) throw std::runtime_error("transport closed");
  try {
    if (connection_) connection_->send(message);
  } catch (const std::exception& error) {
    logger().e(QStringLiteral("send() | error sending message: ") + QString::fromUtf8(error.what()));
    throw;
  }
  return true;
}

void VarrowSocket::disconnect() {
  logger().d(QStringLiteral("disconnect()"));
  if (closed_) return;
  // Set before the callback, so a `disconnect` made from within it, directly or through `connect`,
  // returns at once instead of reporting twice.
  closed_ = true;
  connected_ = false;
  connecting_ = false;
  logClosed();
  if (ondisconnect) ondisconnect(this, false, 0, QStringLiteral("Client send disconnect"));
  // The callback may have replaced the connection; close whichever is current.
  if (connection_) connection_->close();
}

}  // namespace varrow

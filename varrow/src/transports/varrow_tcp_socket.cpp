/*
 * Carries SIP messages over a QTcpSocket and turns its signals into the open, message and close
 * reports of a connection object. `open` checks the port, hooks the signals and starts connecting;
 * incoming bytes pass through the framer, which yields whole messages. A failed attempt or a
 * framing error ends in `fail` with the code 500, while the end of an open connection is reported
 * without a code.
 */
#include "varrow/transports/varrow_tcp_socket.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"

#include <QTcpSocket>
#include <QTimer>

namespace varrow {

// --- VarrowTcpSocketImpl

VarrowTcpSocketImpl::VarrowTcpSocketImpl(QString host, QString port)
    : host_(std::move(host)), port_(std::move(port)), socket_(new QTcpSocket()) {}

// The signals are cut first, so that `abort` cannot call into an object being destroyed. Inside a
// handler the QTcpSocket is still emitting, so its deletion has to wait for the event loop.
VarrowTcpSocketImpl::~VarrowTcpSocketImpl() {
  QObject::disconnect(socket_, nullptr, nullptr, nullptr);
  socket_->abort();
  if (inHandler()) {
    socket_->deleteLater();
  } else {
    delete socket_;
  }
}

QObject* VarrowTcpSocketImpl::context() const { return socket_; }

void VarrowTcpSocketImpl::open() {
  logger().i(QStringLiteral("connect ") + host_ + QStringLiteral(":") + port_);
  bool ok = false;
  const uint port = port_.toUInt(&ok, 10);
  if (!ok || port == 0 || port > 65535) {
    // The zero timer lets `open` return before the failure is reported. "abc" does not parse and
    // "70000" exceeds 65535, so both end here.
    QTimer::singleShot(0, socket_, handler([this] { fail(QStringLiteral("invalid port: ") + port_); }));
    return;
  }
  QObject::connect(socket_, &QTcpSocket::connected, socket_, handler([this] {
    open_ = true;
    reportOpen();
  }));
  QObject::connect(socket_, &QTcpSocket::readyRead, socket_, handler([this] {
    const std::vector<QByteArray> messages = framer_.push(socket_->readAll());
    for (qsizetype size : framer_.takeRefused()) logRefusedMessage(size);
    for (const QByteArray& message : messages) {
      reportMessage(message);
      // Handling a message may end the connection; the remaining messages of this read are then
      // dropped, not delivered after the close.
      if (closeReported()) return;
    }
    if (framer_.error()) fail(*framer_.error());
  }));
  QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_, handler([this](QAbstractSocket::SocketError) {
    // Before the connection opens, an error means the attempt failed. Afterwards it counts as a
    // close only if the socket has become unconnected and `close` was not called.
    if (!open_) {
      fail(socket_->errorString());
    } else if (!closing_ && socket_->state() == QAbstractSocket::UnconnectedState) {
      open_ = false;
      reportClose(std::nullopt, socket_->errorString());
    }
  }));
  QObject::connect(socket_, &QTcpSocket::disconnected, socket_, handler([this] {
    open_ = false;
    reportClose(std::nullopt, closing_ ? QStringLiteral("Client send disconnect")
                                       : QStringLiteral("The remote host closed the connection"));
  }));
  socket_->connectToHost(host_, static_cast<quint16>(port));
}

void VarrowTcpSocketImpl::fail(const QString& error) {
  logger().e(QStringLiteral("error ") + error);
  open_ = false;
  // Reported before the abort, because aborting a connected socket emits `disconnected`, whose
  // handler would otherwise come first with its own reason and no code.
  reportClose(500, error);
  socket_->abort();
}

void VarrowTcpSocketImpl::close() {
  closing_ = true;
  socket_->disconnectFromHost();
}

void VarrowTcpSocketImpl::write(const QString& message) { socket_->write(message.toUtf8()); }

// --- VarrowTcpSocket

VarrowTcpSocket::VarrowTcpSocket(QString host, QString port, TcpSocketSettings settings)
    : host_(std::move(host)), port_(std::move(port)), settings_(settings) {
  logger().d(QStringLiteral("new() [host:") + host_ + QStringLiteral(":") + port_ + QStringLiteral("]"));
  sip_uri_ = QStringLiteral("sip:") + host_ + QStringLiteral(":") + port_ + QStringLiteral(";transport=tcp");
  logger().d(QStringLiteral("TCPC SIP URI: ") + sip_uri_);
}

VarrowSocket::Texts VarrowTcpSocket::texts() const {
  return {QStringLiteral("TcpSocket"), QStringLiteral("TCPSocket"), host_ + QStringLiteral(":") + port_,
          QStringLiteral("Tcp Socket is now connected?"), QStringLiteral("Received TcpSocket data")};
}

void VarrowTcpSocket::checkArguments() const {
  if (host_.isEmpty()) throw TypeError(QStringLiteral("Invalid argument: _host"));
  if (port_.isEmpty()) throw TypeError(QStringLiteral("Invalid argument: _port"));
}

std::unique_ptr<SocketConnection> VarrowTcpSocket::makeConnection() {
  return std::make_unique<VarrowTcpSocketImpl>(host_, port_);
}

}  // namespace varrow

#pragma once

// SIP over a plain TCP connection. Messages are cut from the stream by their Content-Length and handed on as
// bytes; outgoing text is written as UTF-8. The end of the stream closes the socket and is reported.

#include "varrow/transports/sip_stream_framer.h"
#include "varrow/transports/varrow_socket.h"

class QTcpSocket;

namespace varrow {

struct TcpSocketSettings {
  bool unused = false;
};

class VarrowTcpSocketImpl final : public SocketConnection {
 public:
  VarrowTcpSocketImpl(QString host, QString port);
  ~VarrowTcpSocketImpl() override;

  void open() override;
  void close() override;

 protected:
  QObject* context() const override;
  bool isOpen() const override { return open_; }
  void write(const QString& message) override;

 private:
  void fail(const QString& error);

  QString host_;
  QString port_;
  QTcpSocket* socket_;
  SipStreamFramer framer_;
  bool open_ = false;
  bool closing_ = false;
};

class VarrowTcpSocket final : public VarrowSocket {
 public:
  VarrowTcpSocket(QString host, QString port, TcpSocketSettings settings = {});

  QString via_transport() const override { return QStringLiteral("TCP"); }
  QString sip_uri() const override { return sip_uri_; }

 protected:
  Texts texts() const override;
  void checkArguments() const override;
  std::unique_ptr<SocketConnection> makeConnection() override;

 private:
  QString host_;
  QString port_;
  QString sip_uri_;
  TcpSocketSettings settings_;
};

}  // namespace varrow

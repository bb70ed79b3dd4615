#pragma once

// What the socket tests run against: a certificate authority made for this run, an in-process TLS
// WebSocket server that speaks the "sip" subprotocol, and a TCP relay that can be frozen or cut to play a
// network that stops answering or a server that dies.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <vector>

namespace varrow::test {

struct TestCertificates {
  QString caFile;      // PEM of the authority, for programs that read files
  QString certFile;    // server certificate for localhost and 127.0.0.1
  QString keyFile;
  QList<QSslCertificate> ca;
  QSslCertificate cert;
  QSslKey key;
};

// Makes a fresh authority and a server certificate signed by it in `folder` (with openssl).
TestCertificates makeTestCertificates(const QString& folder);

// A server's TLS settings: the test certificate and key, no client certificate asked for.
QSslConfiguration serverTlsConfiguration(const TestCertificates& certificates);

class TlsWebSocketServer : public QObject {
 public:
  explicit TlsWebSocketServer(const TestCertificates& certificates);
  ~TlsWebSocketServer() override;

  // Listens on 127.0.0.1 (port 0 picks a free one); false when the port is taken.
  bool listen(quint16 port = 0);
  quint16 port() const { return port_; }
  QString url() const;
  // Stops listening and drops every client without a closing handshake.
  void kill();

  void sendText(const QString& text);
  void sendBinary(const QByteArray& bytes);

  int connections = 0;
  QStringList received;
  QStringList subprotocols;
  QList<QList<QPair<QByteArray, QByteArray>>> handshakeHeaders;

 private:
  std::unique_ptr<QWebSocketServer> server_;
  std::vector<QPointer<QWebSocket>> clients_;
  quint16 port_ = 0;
};

// Forwards TCP connections from its own port to a target port on 127.0.0.1.
class TcpRelay : public QObject {
 public:
  explicit TcpRelay(quint16 target);
  quint16 port() const { return server_.serverPort(); }
  // While frozen nothing is forwarded in either direction: a peer that has gone silent.
  void setFrozen(bool frozen) { frozen_ = frozen; }
  qint64 bytesToClient() const { return bytesToClient_; }
  qint64 bytesToServer() const { return bytesToServer_; }

 private:
  QTcpServer server_;
  quint16 target_;
  bool frozen_ = false;
  qint64 bytesToClient_ = 0;
  qint64 bytesToServer_ = 0;
};

}  // namespace varrow::test

/*
 * Gives the TLS tests their certificates, a secure WebSocket server and a TCP relay.
 * makeTestCertificates creates the files with the openssl command and loads them, and
 * serverTlsConfiguration turns them into the settings that TlsWebSocketServer installs before it
 * listens. The server logs handshakes and text messages for the test to inspect and sends to its
 * connected clients. The relay works on raw bytes, counts what it forwards and can swallow traffic
 * while both connections stay open.
 */
#include "tls_test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace varrow::test {
namespace {

// A failure is recorded as a failed expectation and does not stop the caller. Merging the channels
// puts openssl's error output into that message.
void runOpenssl(const QString& folder, const QStringList& arguments) {
  QProcess openssl;
  openssl.setWorkingDirectory(folder);
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.start(QStringLiteral("openssl"), arguments);
  const bool finished = openssl.waitForFinished(30000);
  EXPECT_TRUE(finished && openssl.exitCode() == 0)
      << "openssl " << arguments.join(' ').toStdString() << ": " << openssl.readAll().toStdString();
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

}  // namespace

TestCertificates makeTestCertificates(const QString& folder) {
  QDir().mkpath(folder);
  // -nodes leaves the keys unencrypted, so openssl does not stop to ask for a passphrase.
  const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  runOpenssl(folder, QStringList{"req", "-x509"} + ec +
                         QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Tolvane Test CA",
                                     "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                     "keyUsage=critical,keyCertSign,cRLSign"});
  runOpenssl(folder, QStringList{"req"} + ec + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"});
  // The host names are supplied at signing, through this file, because the signing request carries
  // none. They cover localhost, which url() uses, and 127.0.0.1.
  QFile ext(folder + "/server.ext");
  EXPECT_TRUE(ext.open(QIODevice::WriteOnly));
  ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
            "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
  // Must come before the signing step: closing writes out what QFile still buffers, and openssl
  // reads the file by name.
  ext.close();
  runOpenssl(folder, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                      "server.pem", "-days", "2", "-extfile", "server.ext"});

  TestCertificates c;
  c.caFile = folder + "/ca.pem";
  c.certFile = folder + "/server.pem";
  c.keyFile = folder + "/server.key";
  c.ca = QSslCertificate::fromData(readFile(c.caFile));
  c.cert = QSslCertificate(readFile(c.certFile));
  // The algorithm has to be named here and must match the "ec" keys generated above.
  c.key = QSslKey(readFile(c.keyFile), QSsl::Ec);
  return c;
}

QSslConfiguration serverTlsConfiguration(const TestCertificates& certificates) {
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setLocalCertificate(certificates.cert);
  ssl.setPrivateKey(certificates.key);
  ssl.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients present no certificate
  return ssl;
}

// --- TlsWebSocketServer

TlsWebSocketServer::TlsWebSocketServer(const TestCertificates& certificates)
    : server_(std::make_unique<QWebSocketServer>(QStringLiteral("sip-test"), QWebSocketServer::SecureMode)) {
  server_->setSslConfiguration(serverTlsConfiguration(certificates));
  server_->setSupportedSubprotocols({QStringLiteral("sip")});
  // One signal may stand for several waiting clients, so the loop runs until none is left. Binary
  // messages from clients are not recorded.
  QObject::connect(server_.get(), &QWebSocketServer::newConnection, this, [this] {
    while (QWebSocket* client = server_->nextPendingConnection()) {
      ++connections;
      subprotocols << client->subprotocol();
      QList<QPair<QByteArray, QByteArray>> headers;
      for (const QByteArray& name : client->request().rawHeaderList()) headers.append({name, client->request().rawHeader(name)});
      handshakeHeaders << headers;
      QObject::connect(client, &QWebSocket::textMessageReceived, this, [this](const QString& text) { received << text; });
      clients_.push_back(client);
    }
  });
}

TlsWebSocketServer::~TlsWebSocketServer() { kill(); }

bool TlsWebSocketServer::listen(quint16 port) {
  if (!server_->listen(QHostAddress::LocalHost, port)) return false;
  // Read back from the server because a port of 0 lets the system choose. url() is meaningful
  // after this has succeeded.
  port_ = server_->serverPort();
  return true;
}

QString TlsWebSocketServer::url() const { return QStringLiteral("wss://localhost:%1/ws").arg(port_); }

void TlsWebSocketServer::kill() {
  // Stops new connections first, then drops the existing ones. abort() skips the closing
  // handshake, so clients see a sudden loss. Clearing the list makes a second call harmless, and
  // the destructor relies on that after an explicit kill().
  server_->close();
  for (auto& client : clients_) {
    if (client) {
      client->abort();
      client->deleteLater();
    }
  }
  clients_.clear();
}

void TlsWebSocketServer::sendText(const QString& text) {
  for (auto& client : clients_)
    if (client) client->sendTextMessage(text);
}

void TlsWebSocketServer::sendBinary(const QByteArray& bytes) {
  for (auto& client : clients_)
    if (client) client->sendBinaryMessage(bytes);
}

// --- TcpRelay

TcpRelay::TcpRelay(quint16 target) : target_(target) {
  server_.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* client = server_.nextPendingConnection()) {
      // The upstream socket is a child of the client socket and is deleted along with it.
      auto* upstream = new QTcpSocket(client);
      upstream->connectToHost(QHostAddress::LocalHost, target_);
      QObject::connect(client, &QTcpSocket::readyRead, upstream, [this, client, upstream] {
        // Bytes that arrive before the upstream connection is up stay in the client's buffer. They
        // would be stuck there if the client sent nothing more, so the connected handler below
        // emits readyRead once to fetch them.
        if (upstream->state() != QAbstractSocket::ConnectedState) return;
        const QByteArray bytes = client->readAll();
        // Checked after the read, so bytes that arrive while frozen are thrown away, not held for
        // later, and are not counted.
        if (frozen_) return;
        bytesToServer_ += bytes.size();
        upstream->write(bytes);
      });
      QObject::connect(upstream, &QTcpSocket::connected, client, [client] { Q_EMIT client->readyRead(); });
      QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream] {
        const QByteArray bytes = upstream->readAll();
        if (frozen_) return;
        bytesToClient_ += bytes.size();
        client->write(bytes);
      });
      // The end of the upstream closes the client, and the client's end in turn deletes both
      // sockets.
      QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
      QObject::connect(client, &QTcpSocket::disconnected, client, [client] { client->deleteLater(); });
    }
  });
}

}  // namespace varrow::test

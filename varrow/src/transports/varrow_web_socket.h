#pragma once

// SIP over a WebSocket (subprotocol "sip"), the socket the telephony engine uses. The server's certificate is
// always verified against the system's trust store plus the configured extra certificate authorities.

#include "varrow/core/clock.h"
#include "varrow/transports/varrow_socket.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QWebSocket;

namespace varrow {

struct WebSocketSettings {
  // Added to the opening handshake in this order. A name or value holding CR or LF fails the connect.
  std::vector<std::pair<QString, QString>> extraHeaders;
  // Opens the WebSocket the ordinary way with the same headers; a refused upgrade is a failed connect.
  bool manualUpgrade = false;
  // A ping goes out every interval; a ping still unanswered at the next one closes the connection (1001).
  std::optional<qint64> pingIntervalMs;
  // Trusted on top of the system's certificate authorities.
  QList<QSslCertificate> extraCaCertificates;
};

class VarrowWebSocketImpl final : public SocketConnection {
 public:
  VarrowWebSocketImpl(QString url, QStringList protocols, WebSocketSettings settings);
  ~VarrowWebSocketImpl() override;

  void open() override;
  void close() override;

 protected:
  QObject* context() const override;
  bool isOpen() const override { return open_; }
  void write(const QString& message) override;

 private:
  void fail(const QString& error);
  void schedulePing();
  void pingTick();

  QString url_;
  QStringList protocols_;
  WebSocketSettings settings_;
  QWebSocket* webSocket_;
  bool open_ = false;
  bool opened_ = false;
  bool awaitingPong_ = false;
  TimerId pingTimer_ = 0;
};

class VarrowWebSocket final : public VarrowSocket {
 public:
  // Throws TypeError("Invalid argument: " + url) for a URL that is not a ws or wss address.
  explicit VarrowWebSocket(const QString& url, WebSocketSettings settings = {});

  QString via_transport() const override { return via_transport_; }
  QString sip_uri() const override { return sip_uri_; }
  const QString& url() const { return url_; }

 protected:
  Texts texts() const override;
  std::unique_ptr<SocketConnection> makeConnection() override;

 private:
  QString url_;
  QString sip_uri_;
  QString via_transport_;
  WebSocketSettings settings_;
};

}  // namespace varrow

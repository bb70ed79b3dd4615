/*
 * Carries SIP messages over a QWebSocket and derives the SIP URI and the Via transport from the
 * WebSocket address. The outer socket checks the address once, at construction, and makes a new
 * connection object for each attempt; that object prepares the handshake, hooks the signals and
 * reports open, messages and close. While the connection is open, an optional chain of single-shot
 * timers sends pings and ends the connection when a pong stays away.
 */
#include "varrow/transports/varrow_web_socket.h"

#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/transports/message_size_limit.h"

#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

namespace varrow {
namespace {

// A CR or LF would end the header line in the middle of the handshake, and the rest would be read
// as another header.
bool holdsLineBreak(const QString& text) {
  return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

QString headersText(const std::vector<std::pair<QString, QString>>& headers) {
  QStringList entries;
  for (const auto& [name, value] : headers) entries << name + QStringLiteral(": ") + value;
  return QStringLiteral("{") + entries.join(QStringLiteral(", ")) + QStringLiteral("}");
}

}  // namespace

// --- VarrowWebSocketImpl

VarrowWebSocketImpl::VarrowWebSocketImpl(QString url, QStringList protocols, WebSocketSettings settings)
    : url_(std::move(url)),
      protocols_(std::move(protocols)),
      settings_(std::move(settings)),
      webSocket_(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest)) {
  webSocket_->setMaxAllowedIncomingMessageSize(kMaxBufferedMessageBytes);
}

// The timer and the signals capture this object, so both are stopped before the abort. When a
// handler is still on the stack, the QWebSocket is emitting and must outlive this call.
VarrowWebSocketImpl::~VarrowWebSocketImpl() {
  clearTimeout(pingTimer_);
  QObject::disconnect(webSocket_, nullptr, nullptr, nullptr);
  webSocket_->abort();
  if (inHandler()) {
    webSocket_->deleteLater();
  } else {
    delete webSocket_;
  }
}

QObject* VarrowWebSocketImpl::context() const { return webSocket_; }

void VarrowWebSocketImpl::open() {
  logger().i(QStringLiteral("connect ") + url_ + QStringLiteral(", ") + headersText(settings_.extraHeaders) +
             QStringLiteral(", [") + protocols_.join(QStringLiteral(", ")) + QStringLiteral("]"));

  QNetworkRequest request{QUrl(url_)};
  for (const auto& [name, value] : settings_.extraHeaders) {
    if (holdsLineBreak(name) || holdsLineBreak(value) || name.isEmpty()) {
      // Report after `connect` has returned, like every other failed attempt.
      QTimer::singleShot(0, webSocket_, handler([this, name] { fail(QStringLiteral("invalid handshake header: ") + name.simplified()); }));
      return;
    }
    request.setRawHeader(name.toUtf8(), value.toUtf8());
  }

  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  // Appends to the authorities of the default configuration; replacing the list would make servers
  // with ordinary certificates fail verification.
  if (!settings_.extraCaCertificates.isEmpty()) ssl.addCaCertificates(settings_.extraCaCertificates);
  webSocket_->setSslConfiguration(ssl);

  QObject::connect(webSocket_, &QWebSocket::connected, webSocket_, handler([this] {
    open_ = true;
    // Unlike `open_`, this mark is not cleared again. It lets the error and `disconnected`
    // handlers tell a handshake that never completed from a connection that was open and then
    // ended.
    opened_ = true;
    schedulePing();
    reportOpen();
  }));
  QObject::connect(webSocket_, &QWebSocket::textMessageReceived, webSocket_,
                   handler([this](const QString& text) { reportMessage(text); }));
  QObject::connect(webSocket_, &QWebSocket::binaryMessageReceived, webSocket_,
                   handler([this](const QByteArray& bytes) { reportMessage(bytes); }));
  QObject::connect(webSocket_, &QWebSocket::pong, webSocket_, [this] { awaitingPong_ = false; });
  QObject::connect(webSocket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), webSocket_,
                   handler([this](QAbstractSocket::SocketError) {
                     // Before the handshake completed the attempt failed; afterwards `disconnected` follows.
                     if (!opened_) fail(webSocket_->errorString());
                   }));
  QObject::connect(webSocket_, &QWebSocket::disconnected, webSocket_, handler([this] {
    if (!opened_) {
      fail(webSocket_->errorString());
      return;
    }
    open_ = false;
    clearTimeout(pingTimer_);
    pingTimer_ = 0;
    reportClose(static_cast<int>(webSocket_->closeCode()), webSocket_->closeReason());
  }));

  QWebSocketHandshakeOptions options;
  options.setSubprotocols(protocols_);
  webSocket_->open(request, options);
}

void VarrowWebSocketImpl::fail(const QString& error) {
  logger().e(QStringLiteral("error ") + error);
  open_ = false;
  clearTimeout(pingTimer_);
  pingTimer_ = 0;
  reportClose(500, error);
  webSocket_->abort();
}

void VarrowWebSocketImpl::close() {
  // Stops the pings before the closing handshake, so that a slow close is not reported as a ping
  // timeout.
  clearTimeout(pingTimer_);
  pingTimer_ = 0;
  webSocket_->close();
}

void VarrowWebSocketImpl::write(const QString& message) { webSocket_->sendTextMessage(message); }

// An unset, zero or negative interval turns pings off. Each call arms one tick, and `pingTick`
// arms the next, so the chain ends as soon as a tick returns early.
void VarrowWebSocketImpl::schedulePing() {
  if (!settings_.pingIntervalMs || *settings_.pingIntervalMs <= 0) return;
  pingTimer_ = setTimeout(handler([this] { pingTick(); }), *settings_.pingIntervalMs);
}

// With an interval of 10000 ms, the first ping leaves 10 s after opening and sets `awaitingPong_`.
// If a pong clears the mark, the tick at 20 s sends the next ping; if not, that tick reports the
// close. A dead peer is thus noticed one full interval after the unanswered ping.
void VarrowWebSocketImpl::pingTick() {
  // This timer has fired, so its id is forgotten and a later `clearTimeout` is not handed a stale
  // one.
  pingTimer_ = 0;
  if (!open_) return;
  if (awaitingPong_) {
    // The peer stopped answering: the connection is gone even though no close arrived.
    open_ = false;
    // Comes before the abort, whose `disconnected` signal would otherwise report the socket's own
    // code and reason first.
    reportClose(1001, QStringLiteral("ping timeout"));
    webSocket_->abort();
    return;
  }
  awaitingPong_ = true;
  webSocket_->ping();
  schedulePing();
}

// --- VarrowWebSocket

VarrowWebSocket::VarrowWebSocket(const QString& url, WebSocketSettings settings) : url_(url), settings_(std::move(settings)) {
  logger().d(QStringLiteral("new() [url:") + url + QStringLiteral("]"));
  // Strict mode rejects a malformed address where the default, tolerant mode would try to repair
  // it.
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().isEmpty()) {
    logger().e(QStringLiteral("invalid WebSocket URI: ") + url);
    throw TypeError(QStringLiteral("Invalid argument: ") + url);
  }
  const QString scheme = parsed.scheme().toLower();
  if (scheme != QLatin1String("wss") && scheme != QLatin1String("ws")) {
    logger().e(QStringLiteral("invalid WebSocket URI scheme: ") + scheme);
    throw TypeError(QStringLiteral("Invalid argument: ") + url);
  }
  if (parsed.host().isEmpty()) {
    logger().e(QStringLiteral("invalid WebSocket URI: ") + url);
    throw TypeError(QStringLiteral("Invalid argument: ") + url);
  }
  QString host = parsed.host();
  // QUrl returns an IPv6 host without its brackets; "::1" has to become "[::1]", or its colons
  // would run into the port.
  if (host.contains(QLatin1Char(':'))) host = QStringLiteral("[") + host + QStringLiteral("]");
  // Host example.com, port 8443 and scheme wss give "sip:example.com:8443;transport=wss". `port()`
  // is -1 when the address names none, and the port is then left out.
  sip_uri_ = QStringLiteral("sip:") + host + (parsed.port() >= 0 ? QStringLiteral(":") + QString::number(parsed.port()) : QString()) +
             QStringLiteral(";transport=") + scheme;
  logger().d(QStringLiteral("SIP URI: ") + sip_uri_);
  via_transport_ = scheme.toUpper();
}

VarrowSocket::Texts VarrowWebSocket::texts() const {
  return {QStringLiteral("WebSocket"), QStringLiteral("WebSocket"), url_, QStringLiteral("Web Socket is now connected"),
          QStringLiteral("Received WebSocket message")};
}

std::unique_ptr<SocketConnection> VarrowWebSocket::makeConnection() {
  return std::make_unique<VarrowWebSocketImpl>(url_, QStringList{QStringLiteral("sip")}, settings_);
}

}  // namespace varrow

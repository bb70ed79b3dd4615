/*
 * Keeps one of several candidate sockets connected and passes received text on. connect()
 * announces the attempt, installs the handlers and starts the socket; _onConnect then resets the
 * recovery state, while _onDisconnect marks the socket as failed and has _reconnect set a timer
 * that picks a socket and connects again. _closeRequested tells a requested close from a dropped
 * connection: disconnect() sets it, connect() clears it, and recovery stops where it is found set.
 * Received data passes a size check, a keep-alive filter and, for bytes, UTF-8 decoding before it
 * reaches ondata.
 */
#include "varrow/transports/socket_transport.h"

#include "base/random.h"
#include "varrow/core/errors.h"
#include "varrow/core/logger.h"
#include "varrow/transports/message_size_limit.h"

#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace varrow {
namespace {

// Past this exponent the delay is far above any upper bound, so larger attempt counts change nothing.
constexpr int kMaxExponent = 40;

}  // namespace

QString toString(TransportStatus status) {
  switch (status) {
    case TransportStatus::connected: return QStringLiteral("TransportStatus.connected");
    case TransportStatus::connecting: return QStringLiteral("TransportStatus.connecting");
    case TransportStatus::disconnected: return QStringLiteral("TransportStatus.disconnected");
  }
  return {};
}

QString toString(SocketStatus status) {
  return status == SocketStatus::ready ? QStringLiteral("SocketStatus.ready") : QStringLiteral("SocketStatus.error");
}

SocketTransport::SocketTransport(const std::vector<std::shared_ptr<VarrowSocketInterface>>& sockets,
                                 std::map<QString, int> recoveryOptions, std::function<double()> random)
    : _recovery_options(std::move(recoveryOptions)), _random(std::move(random)) {
  if (!_random) _random = [] { return base::Random::current().real(); };
  logger().d(QStringLiteral("Socket Transport new()"));
  if (sockets.empty()) throw TypeError(QStringLiteral("invalid argument: Must recieve atleast 1 web socket"));
  for (const auto& socket : sockets) _sockets.push_back(SocketInfo{socket, SocketStatus::ready});
  _getSocket();
}

SocketTransport::~SocketTransport() {
  // The timer callbacks hold a plain `this`, so none may fire after destruction.
  for (TimerId timer : _pendingTimers) clearTimeout(timer);
  // Sockets are shared and may live on; their handlers capture this transport and must go.
  if (_socket) _muteHandlers();
}

void SocketTransport::_getSocket() {
  if (_sockets.empty()) throw TypeError(QStringLiteral("invalid argument: too few sockets"));
  std::vector<SocketInfo*> ready;
  for (SocketInfo& info : _sockets)
    if (info.status == SocketStatus::ready) ready.push_back(&info);
  // Once every candidate has failed, all become eligible again. The list is not empty here, so the
  // second call finds a ready socket and the recursion ends there.
  if (ready.empty()) {
    for (SocketInfo& info : _sockets) info.status = SocketStatus::ready;
    _getSocket();
    return;
  }
  // Keeps r below 1 whatever the generator returns, so the index stays in range: with 3 ready
  // sockets, r = 0.5 gives 1.5 and picks index 1.
  const double r = std::clamp(_random(), 0.0, std::nextafter(1.0, 0.0));
  const auto index = std::min(ready.size() - 1, static_cast<std::size_t>(r * static_cast<double>(ready.size())));
  _socket = ready[index]->socket;
}

void SocketTransport::connect() {
  logger().d(QStringLiteral("Transport connect()"));
  if (_status == TransportStatus::connected) {
    logger().d(QStringLiteral("Transport is already connected"));
    return;
  }
  if (_status == TransportStatus::connecting) {
    logger().d(QStringLiteral("Transport is connecting"));
    return;
  }
  _closeRequested = false;
  _status = TransportStatus::connecting;
  if (onconnecting) onconnecting(_socket.get(), _recoveryAttempts);
  // The onconnecting callback may have called disconnect(); the socket is then not started.
  if (_closeRequested) return;
  _installHandlers();
  _socket->connect();
}

void SocketTransport::_installHandlers() {
  _socket->onconnect = [this] { _onConnect(); };
  _socket->ondisconnect = [this](VarrowSocketInterface* socket, bool, std::optional<int> code, const QString& reason) {
    _onDisconnect(socket, code, reason);
  };
  _socket->ondata = [this](const SocketData& data) { _onData(data); };
}

void SocketTransport::_muteHandlers() {
  // Empty functions rather than null ones, so the socket can still call them. connect() installs
  // the real ones again.
  _socket->onconnect = [] {};
  _socket->ondisconnect = [](VarrowSocketInterface*, bool, std::optional<int>, const QString&) {};
  _socket->ondata = [](const SocketData&) {};
}

void SocketTransport::_onConnect() {
  // The next drop starts again from the short delays.
  _recoveryAttempts = 0;
  _status = TransportStatus::connected;
  if (_recoveryTimer != 0) {
    clearTimeout(_recoveryTimer);
    _pendingTimers.erase(_recoveryTimer);
    _recoveryTimer = 0;
  }
  if (onconnect) onconnect(this);
}

void SocketTransport::_onDisconnect(VarrowSocketInterface* socket, std::optional<int> code, const QString& reason) {
  _status = TransportStatus::disconnected;
  if (ondisconnect) ondisconnect(socket, ErrorCause{code, QStringLiteral("error"), reason});
  // Checked after the callback, so a disconnect() made from ondisconnect also prevents the
  // reconnection.
  if (_closeRequested) return;
  // _getSocket passes over a socket in error as long as another candidate is ready.
  for (SocketInfo& info : _sockets)
    if (info.socket.get() == socket) info.status = SocketStatus::error;
  _reconnect();
}

void SocketTransport::disconnect() {
  logger().d(QStringLiteral("Transport close()"));
  // Set before anything else so that a recovery timer still pending gives up when it fires.
  _closeRequested = true;
  _recoveryAttempts = 0;
  _status = TransportStatus::disconnected;
  if (_recoveryTimer != 0) {
    clearTimeout(_recoveryTimer);
    _pendingTimers.erase(_recoveryTimer);
    _recoveryTimer = 0;
  }
  // Muted before the socket closes, so its own close report does not arrive in addition to the one
  // made below.
  _muteHandlers();
  _socket->disconnect();
  if (ondisconnect) ondisconnect(_socket.get(), ErrorCause{0, QStringLiteral("disconnect"), QStringLiteral("close by local")});
}

bool SocketTransport::send(const QString& message) {
  logger().d(QStringLiteral("Socket Transport send()"));
  if (_status == TransportStatus::connected) {
    _socket->send(message);
    return true;
  }
  logger().e(QStringLiteral("unable to send message, transport is not connected. Current state is ") + toString(_status));
  return false;
}

qint64 SocketTransport::reconnectionDelaySeconds(int attempt, double r, int minInterval, int maxInterval) {
  const int exponent = std::clamp(attempt, 0, kMaxExponent);
  // Gives a whole number from 1 to 2^exponent. Attempt 3 with r = 0.5 gives 0.5 * 8 + 1 = 5
  // seconds; attempt 10 with the same r gives 513, which a maximum of 30 cuts to 30. The bounds
  // are compared before the conversion to an integer.
  const double k = std::floor(r * std::ldexp(1.0, exponent) + 1.0);
  if (k < minInterval) return minInterval;
  if (k > maxInterval) return maxInterval;
  return static_cast<qint64>(k);
}

void SocketTransport::_reconnect() {
  // Stops at the largest int instead of overflowing.
  if (_recoveryAttempts < std::numeric_limits<int>::max()) ++_recoveryAttempts;
  const int n = _recoveryAttempts;
  const double r = std::clamp(_random(), 0.0, std::nextafter(1.0, 0.0));
  const qint64 k = reconnectionDelaySeconds(n, r, _recovery_options[QStringLiteral("min_interval")],
                                            _recovery_options[QStringLiteral("max_interval")]);
  logger().d(QStringLiteral("reconnection attempt: %1. next connection attempt in %2 seconds").arg(n).arg(k));
  // A pending timer is left to run: whichever fires first reconnects, the others find nothing to do.
  auto timer = std::make_shared<TimerId>(0);
  *timer = setTimeout(
      [this, timer] {
        // The callback reads its id through the shared pointer, because setTimeout returns the id
        // only after the callback has been built.
        _pendingTimers.erase(*timer);
        // A newer timer may have taken this field since; its id must stay so that it can be
        // cancelled.
        if (_recoveryTimer == *timer) _recoveryTimer = 0;
        if (_closeRequested) return;
        if (_status == TransportStatus::connected || _status == TransportStatus::connecting) return;
        // Chooses afresh, so the attempt may go to a different socket from the one that dropped.
        _getSocket();
        connect();
      },
      k * 1000);
  _recoveryTimer = *timer;
  _pendingTimers.insert(*timer);
}

void SocketTransport::_onData(const SocketData& data) {
  const QString* received = std::get_if<QString>(&data);
  // For text this counts UTF-16 units at first. 80,000 units are at most 240,000 bytes and need no
  // exact count; 90,000 could reach 270,000, above the limit of 262,144, and are measured.
  qsizetype size = received ? received->size() : std::get<QByteArray>(data).size();
  // A text unit is one to three bytes of UTF-8: a short text need not be counted.
  if (received && 3 * size > kMaxSipMessageBytes) size = utf8Size(*received);
  if (size > kMaxSipMessageBytes) {
    logRefusedMessage(size);
    return;
  }
  QString text;
  if (received) {
    // Only a message that is exactly one CRLF counts as a keep-alive.
    if (*received == QLatin1String("\r\n")) {
      logger().d(QStringLiteral("received message with CRLF Keep Alive response"));
      return;
    }
    text = *received;
    logger().d(QStringLiteral("received text message:\n\n") + text + QStringLiteral("\n"));
  } else {
    const QByteArray& bytes = std::get<QByteArray>(data);
    if (bytes == "\r\n") {
      logger().d(QStringLiteral("received message with CRLF Keep Alive response"));
      return;
    }
    // SIP text is UTF-8: bytes that are not are dropped rather than passed on garbled.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder.decode(bytes);
    // The error flag is set by decoding, so it can only be read after decode() has run.
    if (decoder.hasError()) {
      logger().d(QStringLiteral("received binary message [QByteArray]failed to be converted into string, message discarded"));
      return;
    }
    logger().d(QStringLiteral("received binary message:\n\n") + text + QStringLiteral("\n"));
  }
  if (ondata) ondata(this, text);
}

}  // namespace varrow

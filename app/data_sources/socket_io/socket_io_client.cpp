/*
 * Runs one logical connection over a succession of web sockets, steered by the state field.
 * Opening starts an attempt; the engine's open frame is answered with the connect packet, and the
 * server's connect reply makes the client connected. Frames then go from the text handler, which
 * strips the engine digit, to the packet handler, which serves event and acknowledgement
 * callbacks. Timeouts, closes and errors meet in one loss routine, which drops the socket and
 * schedules the next attempt with a growing delay. Callbacks may close the client, so the state is
 * set before signals go out and checked again afterwards where work remains.
 */
#include "data_sources/socket_io/socket_io_client.h"

#include "base/random.h"
#include "core/utils/app_logger.h"
#include "data_sources/socket_io/socket_io_packet.h"

#include <QUrlQuery>
#include <QWebSocket>

#include <cmath>

namespace tolvane::socketio {

Backoff::Backoff(qint64 minMs, qint64 maxMs, double jitter, std::function<double()> random)
    : min_(minMs), max_(maxMs), jitter_(jitter), random_(std::move(random)) {}

// One random number gives both the size and the direction of the jitter. With min 1000 and jitter
// 0.5, a first draw of 0.25 gives a deviation of 125 and an even digit 2, so 875 ms; a draw of
// 0.75 gives 375 and an odd digit 7, so 1375 ms.
qint64 Backoff::next() {
  // The exponent stops growing long before the double overflows: at infinity the jitter's arithmetic gives
  // NaN, and about every other retry after some 1,000 failures in a row would then come with no delay.
  constexpr int kMaxDoublings = 40;
  double ms = static_cast<double>(min_) * std::ldexp(1.0, std::min(attempts_, kMaxDoublings));
  ++attempts_;
  if (jitter_ > 0) {
    const double rand = random_();
    const double deviation = std::floor(rand * jitter_ * ms);
    ms = (static_cast<int>(std::floor(rand * 10)) & 1) == 0 ? ms - deviation : ms + deviation;
  }
  // The cap comes after the jitter, so no delay exceeds the maximum even when the deviation was
  // added.
  return static_cast<qint64>(std::max(0.0, std::min(ms, static_cast<double>(max_))));
}

namespace {

// With from = 1, ["msg",5] gives 5, ["msg"] gives [] and ["msg",1,2] gives [1,2]. Acknowledgements
// carry no event name and pass 0.
Json payloadOf(const Json& args, size_t from) {
  if (args.size() == from + 1) return args[from];
  Json rest = Json::array();
  for (size_t i = from; i < args.size(); ++i) rest.push_back(args[i]);
  return rest;
}

}  // namespace

// The back-off reads the member, not the parameter, which has been moved from by then; this relies
// on options_ being declared before backoff_.
Client::Client(ClientOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      backoff_(options_.reconnectionDelayMs, options_.reconnectionDelayMaxMs, options_.randomizationFactor,
               options_.random ? options_.random : [] { return base::Random::current().real(); }) {}

Client::~Client() {
  state_ = State::Closed;
  dropTransport();
}

// One handler per event: a second registration replaces the first, whereas onAny handlers add up.
void Client::on(const QString& event, Handler handler) { handlers_[event] = std::move(handler); }

void Client::onAny(AnyHandler handler) { anyHandlers_.push_back(std::move(handler)); }

void Client::open() {
  // While a retry is pending this does nothing either, so the wait is neither shortened nor
  // doubled.
  if (state_ != State::Closed) return;
  backoff_.reset();
  attempt();
}

void Client::close() {
  const bool wasConnected = state_ == State::Connected;
  // Closed is set first, so that any loss reported during the teardown returns early and schedules
  // no retry.
  state_ = State::Closed;
  reconnectTimer_.stop();
  if (wasConnected) sendEngine(QStringLiteral("4") + encode({PacketType::Disconnect}));
  dropTransport();
  pendingAcks_.clear();
  if (wasConnected) Q_EMIT disconnected(QStringLiteral("io client disconnect"));
}

void Client::attempt() {
  state_ = State::Connecting;
  engineOpen_ = false;
  QUrl url = options_.origin;
  url.setPath(QStringLiteral("/socket.io/"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
  query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
  url.setQuery(query);
  if (url.scheme() == QLatin1String("https")) url.setScheme(QStringLiteral("wss"));
  else if (url.scheme() == QLatin1String("http")) url.setScheme(QStringLiteral("ws"));

  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  socket_ = socket;
  socket->setSslConfiguration(options_.tls);
  // The handlers compare their own socket with the current one, so a late signal from a replaced
  // socket cannot disturb its successor.
  connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& frame) {
    if (socket == socket_) onText(frame);
  });
  connect(socket, &QWebSocket::disconnected, this, [this, socket] {
    if (socket == socket_) lost(QStringLiteral("transport close"));
  });
  connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
          [this, socket](QAbstractSocket::SocketError error) {
    if (socket != socket_) return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
      lost(QStringLiteral("transport close"));
      return;
    }
    Q_EMIT errorOccurred(socket->errorString());
    // The error handler may have called close(), which clears socket_; the second comparison then
    // skips the loss.
    if (socket == socket_) lost(QStringLiteral("transport error"));
  });
  // The errors are only logged, never ignored, so Qt lets the handshake fail.
  connect(socket, &QWebSocket::sslErrors, this, [](const QList<QSslError>& errors) {
    QStringList texts;
    for (const QSslError& e : errors) texts << e.errorString();
    logDebug(QStringLiteral("[SocketIO] TLS verification failed: ") + texts.join(QStringLiteral("; ")));
  });
  connect(socket, &QWebSocket::binaryMessageReceived, this,
          [](const QByteArray&) { logDebug(QStringLiteral("[SocketIO] binary frame ignored")); });
  // The limit covers more than opening the socket: it runs until the server's Socket.IO connect
  // reply stops it.
  connectTimer_.start(options_.connectTimeoutMs, [this] {
    Q_EMIT errorOccurred(QStringLiteral("timeout"));
    lost(QStringLiteral("timeout"));
  });
  QNetworkRequest request(url);
  socket->open(request);
}

void Client::sendEngine(const QString& frame) {
  if (socket_) socket_->sendTextMessage(frame);
}

// Armed on the open frame and on each ping; other traffic does not extend it. With the initial
// values, 45,000 ms without a ping counts as a loss.
void Client::armHeartbeat() {
  heartbeat_.start(pingIntervalMs_ + pingTimeoutMs_, [this] { lost(QStringLiteral("ping timeout")); });
}

void Client::onText(const QString& frame) {
  if (frame.isEmpty()) return;
  switch (frame.at(0).unicode()) {
    case u'0': {  // open
      const Json open = Json::parse(frame.mid(1).toStdString(), nullptr, false);
      if (!open.is_object()) {
        lost(QStringLiteral("parse error"));
        return;
      }
      pingIntervalMs_ = open.value("pingInterval", 25000);
      pingTimeoutMs_ = open.value("pingTimeout", 20000);
      engineOpen_ = true;
      armHeartbeat();
      const Json auth = options_.auth ? options_.auth() : Json();
      // A payload that is no object becomes null, which encode leaves out, so the packet is then
      // the bare "40".
      sendEngine(QStringLiteral("4") + encode({PacketType::Connect, QStringLiteral("/"), std::nullopt,
                                               auth.is_object() ? auth : Json()}));
      return;
    }
    case u'1': lost(QStringLiteral("transport close")); return;
    case u'2':
      // The pong repeats whatever followed the ping's digit: "2probe" is answered with "3probe".
      sendEngine(QStringLiteral("3") + frame.mid(1));
      armHeartbeat();
      return;
    case u'4': onSocketPacket(frame.mid(1)); return;
    default: return;  // pong, upgrade, noop
  }
}

void Client::onSocketPacket(const QString& text) {
  const std::optional<Packet> packet = decode(text);
  if (!packet) {
    logWarning(QStringLiteral("[SocketIO] malformed packet dropped"), {.error = QStringLiteral("parse error")});
    return;
  }
  if (packet->nsp != QLatin1String("/")) return;
  switch (packet->type) {
    case PacketType::Connect:
      connectTimer_.stop();
      state_ = State::Connected;
      // Reset only here, not when the socket opens, so a server that accepts sockets but refuses
      // the connect packet still meets growing delays.
      backoff_.reset();
      Q_EMIT connected();
      return;
    case PacketType::ConnectError: {
      const Json& d = packet->data;
      const QString message = d.is_string() ? QString::fromStdString(d.get<std::string>())
                              : QString::fromStdString(d.value("message", std::string("connect error")));
      Q_EMIT errorOccurred(message);
      lost(QStringLiteral("connect error"));
      return;
    }
    case PacketType::Disconnect: lost(QStringLiteral("io server disconnect")); return;
    case PacketType::Event: {
      if (state_ != State::Connected) return;
      // decode has already made sure that an event's data is a non-empty array starting with a
      // string.
      const QString event = QString::fromStdString(packet->data[0].get<std::string>());
      const Json payload = payloadOf(packet->data, 1);
      QPointer<Client> alive(this);
      // Iterates over a copy, since a handler may register another one. It may also close or
      // delete the client, hence the check after each call.
      for (const auto& any : std::vector<AnyHandler>(anyHandlers_)) {
        any(event, payload);
        if (!alive || state_ != State::Connected) return;
      }
      auto it = handlers_.find(event);
      if (it != handlers_.end()) {
        // The copy keeps the running handler intact if it registers a replacement for its own
        // event.
        Handler handler = it->second;
        handler(payload);
      }
      return;
    }
    case PacketType::Ack: {
      if (!packet->id) return;
      auto it = pendingAcks_.find(*packet->id);
      if (it == pendingAcks_.end()) return;
      AckHandler ack = std::move(it->second);
      // Removed before the call, so a repeated acknowledgement finds nothing and the callback is
      // free to send again or close.
      pendingAcks_.erase(it);
      ack(payloadOf(packet->data, 0));
      return;
    }
    case PacketType::BinaryEvent:
    case PacketType::BinaryAck:
      logDebug(QStringLiteral("[SocketIO] binary packet ignored"));
      return;
  }
}

// True means the frame was passed to the socket, not that the server received it.
bool Client::emitEvent(const QString& event, const Json& args) {
  if (state_ != State::Connected) return false;
  Json data = Json::array({event.toStdString()});
  for (const Json& a : args) data.push_back(a);
  sendEngine(QStringLiteral("4") + encode({PacketType::Event, QStringLiteral("/"), std::nullopt, data}));
  return true;
}

bool Client::emitWithAck(const QString& event, const Json& args, AckHandler ack) {
  if (state_ != State::Connected) return false;
  Json data = Json::array({event.toStdString()});
  for (const Json& a : args) data.push_back(a);
  // Ids keep counting across reconnections, so one from an earlier connection is not reused. Id 7
  // travels as 427["msg",5].
  const qint64 id = nextAckId_++;
  pendingAcks_[id] = std::move(ack);
  sendEngine(QStringLiteral("4") + encode({PacketType::Event, QStringLiteral("/"), id, data}));
  return true;
}

void Client::dropTransport() {
  connectTimer_.stop();
  heartbeat_.stop();
  engineOpen_ = false;
  if (QWebSocket* socket = socket_) {
    // Cleared and disconnected before the abort, whose signals would otherwise re-enter the
    // client. Deletion is deferred because this can run inside one of the socket's own signals.
    socket_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
}

void Client::lost(const QString& reason) {
  // The first cause wins: an error followed by a disconnect counts as one loss and uses one
  // back-off step.
  if (state_ == State::Closed || state_ == State::WaitingToReconnect) return;
  const bool wasConnected = state_ == State::Connected;
  dropTransport();
  // Waiting acknowledgement callbacks are discarded without being called.
  pendingAcks_.clear();
  state_ = State::WaitingToReconnect;
  if (wasConnected) Q_EMIT disconnected(reason);
  // A handler of the signal may have called close(); then no retry follows.
  if (state_ == State::WaitingToReconnect) scheduleReconnect();
}

void Client::scheduleReconnect() {
  const qint64 delay = backoff_.next();
  reconnectTimer_.start(delay, [this] {
    if (state_ == State::WaitingToReconnect) attempt();
  });
}

}  // namespace tolvane::socketio

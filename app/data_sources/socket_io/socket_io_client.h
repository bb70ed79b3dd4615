#pragma once

// A Socket.IO client (Engine.IO protocol 4, Socket.IO protocol 5) over QWebSocket, WebSocket transport
// only, root namespace. It connects with a handshake auth payload read afresh for every connection,
// answers the server's pings, delivers events and acknowledgements, and reconnects on its own with an
// exponential, jittered back-off until `close()` is called, which is final.

#include "core/clock.h"
#include "models/base_response_model.h"

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

class QWebSocket;

namespace tolvane::socketio {

// Reconnection delays: min * 2^attempt, moved by up to `jitter` of itself in either direction, capped at max.
class Backoff {
 public:
  Backoff(qint64 minMs, qint64 maxMs, double jitter, std::function<double()> random);
  qint64 next();
  void reset() { attempts_ = 0; }
  int attempts() const { return attempts_; }

 private:
  qint64 min_, max_;
  double jitter_;
  std::function<double()> random_;
  int attempts_ = 0;
};

struct ClientOptions {
  QUrl origin;  // https://host[:port]; the endpoint is <origin>/socket.io/
  std::function<Json()> auth;  // the handshake auth payload, read on every (re)connection
  QSslConfiguration tls;
  qint64 reconnectionDelayMs = 1000;
  qint64 reconnectionDelayMaxMs = 5000;
  double randomizationFactor = 0.5;
  qint64 connectTimeoutMs = 20000;
  std::function<double()> random;  // in [0, 1); a system source by default
};

class Client : public QObject {
  Q_OBJECT
 public:
  // The payload given to handlers: the event's only argument, or the list of its arguments when it has
  // none or several.
  using Handler = std::function<void(const Json& payload)>;
  using AnyHandler = std::function<void(const QString& event, const Json& payload)>;
  using AckHandler = std::function<void(const Json& payload)>;

  explicit Client(ClientOptions options, QObject* parent = nullptr);
  ~Client() override;

  void on(const QString& event, Handler handler);
  void onAny(AnyHandler handler);

  // Starts connecting (and reconnecting after every loss) until `close`.
  void open();
  // Disconnects for good: no reconnection follows.
  void close();

  bool isConnected() const { return state_ == State::Connected; }
  bool isActive() const { return state_ != State::Closed; }

  // Sends an event with `args` (a JSON array of its arguments); dropped while not connected.
  bool emitEvent(const QString& event, const Json& args);
  bool emitWithAck(const QString& event, const Json& args, AckHandler ack);

 Q_SIGNALS:
  void connected();
  void disconnected(const QString& reason);
  void errorOccurred(const QString& error);

 private:
  enum class State { Closed, Connecting, Connected, WaitingToReconnect };

  void attempt();
  void onText(const QString& frame);
  void onSocketPacket(const QString& text);
  void lost(const QString& reason);
  void dropTransport();
  void scheduleReconnect();
  void sendEngine(const QString& frame);
  void armHeartbeat();

  ClientOptions options_;
  Backoff backoff_;
  State state_ = State::Closed;
  QPointer<QWebSocket> socket_;
  bool engineOpen_ = false;
  qint64 pingIntervalMs_ = 25000;
  qint64 pingTimeoutMs_ = 20000;
  ClockTimer connectTimer_;
  ClockTimer heartbeat_;
  ClockTimer reconnectTimer_;
  std::map<QString, Handler> handlers_;
  std::vector<AnyHandler> anyHandlers_;
  std::map<qint64, AckHandler> pendingAcks_;
  qint64 nextAckId_ = 0;
};

}  // namespace tolvane::socketio

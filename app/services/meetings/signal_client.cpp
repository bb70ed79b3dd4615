/*
 * Runs one WebSocket session at a time, from dialling to teardown. `connectTo` suspends on
 * `joinDone_` until the first readable message, a socket failure, the timeout or a close settles
 * the shared `outcome_`. After a join, messages go through `onBinary` to `response`, while the
 * ping and pong timers watch the link. Every teardown ends in `dropSocket`, which stops the timers
 * and clears `joined_`.
 */
#include "services/meetings/signal_client.h"

#include "core/utils/app_logger.h"
#include "services/meetings/signal_messages.h"

namespace tolvane {

SignalClient::SignalClient(QObject* parent) : QObject(parent) {}

SignalClient::~SignalClient() {
  // A connect still waiting resumes and sees that its client is gone.
  dropSocket();
  joinDone_.complete();
}

QCoro::Task<SignalJoin> SignalClient::connectTo(QString serverUrl, QString token, SignalAddressOptions options,
                                                int timeoutMs) {
  // Ends an earlier session first, even if the new address then proves unusable. An earlier
  // connect still waiting gets its result through `finishJoin`.
  close();
  QString error;
  const auto url = signallingUrl(serverUrl, token, options, &error);
  if (!url) {
    logError(QStringLiteral("[LiveKitSignal] ") + error, {.showStack = false});
    co_return SignalJoin{std::nullopt, SignalFailure::InvalidAddress, error};
  }
  token_ = token.trimmed();
  outcome_ = std::make_shared<SignalJoin>();
  joined_ = false;
  joinDone_ = Completion();
  socket_ = std::make_unique<QWebSocket>();
  auto* socket = socket_.get();
  connect(socket, &QWebSocket::binaryMessageReceived, this, &SignalClient::onBinary);
  connect(socket, &QWebSocket::disconnected, this, &SignalClient::onSocketGone);
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
    // Ignores an error from a socket that has since been dropped or replaced, which would
    // otherwise end the newer attempt.
    if (socket != socket_.get()) return;
    finishJoin(SignalFailure::Refused, socket->errorString());
    onSocketGone();
  });
  joinTimer_.start(timeoutMs, [this] { finishJoin(SignalFailure::TimedOut, QStringLiteral("no join reply in time")); });
  logInfo(QStringLiteral("[LiveKitSignal] connecting to ") + redactedForLog(*url));
  socket->open(*url);

  // The client may be destroyed during the wait, so the completion and the outcome are held in
  // locals and no member is touched until `self` has been checked.
  QPointer<SignalClient> self(this);
  const Completion done = joinDone_;
  const auto outcome = outcome_;
  co_await done;
  if (!self) co_return SignalJoin{std::nullopt, SignalFailure::Refused, QStringLiteral("the client was closed")};
  if (outcome != outcome_) co_return *outcome;  // a newer connect replaced this one
  joinTimer_.stop();
  if (!outcome->ok()) {
    logWarning(QStringLiteral("[LiveKitSignal] join failed: ") + outcome->message);
    // A timeout or a refused join settles the outcome but leaves the socket open, so it is dropped
    // here.
    dropSocket();
  }
  co_return *outcome;
}

void SignalClient::finishJoin(SignalFailure failure, const QString& message) {
  // The first result wins: a timeout, a socket error and a close can all report the same attempt,
  // and later calls change nothing. `outcome_` is null until the first connect.
  if (joinDone_.isCompleted() || !outcome_) return;
  outcome_->failure = failure;
  outcome_->message = message;
  joinDone_.complete();
}

bool SignalClient::send(const livekit::SignalRequest& request) {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return false;
  socket_->sendBinaryMessage(signal::encode(request));
  return true;
}

// An unreadable message is dropped without ending the wait for the join. The join reply itself
// reaches the caller through `connectTo`, not through `response`.
void SignalClient::onBinary(const QByteArray& bytes) {
  auto reply = signal::decodeResponse(bytes);
  if (!reply) {
    logWarning(QStringLiteral("[LiveKitSignal] unreadable message dropped"));
    return;
  }
  if (!joined_) {
    if (reply->has_join()) {
      joined_ = true;
      // Must be stored before `finishJoin` wakes the waiter, because `ok()` tests for the join.
      outcome_->join = reply->join();
      startPings(reply->join().ping_interval(), reply->join().ping_timeout());
      finishJoin(SignalFailure::None, {});
    } else if (reply->has_leave()) {
      finishJoin(SignalFailure::Left, QStringLiteral("the server refused the join"));
    } else {
      finishJoin(SignalFailure::BadReply, QStringLiteral("the server did not answer with a join"));
    }
    return;
  }
  switch (reply->message_case()) {
    case livekit::SignalResponse::kRefreshToken:
      // Keeps the old token when the refresh is empty. The message is still emitted below, unlike
      // the pongs, which end here.
      if (!reply->refresh_token().empty()) token_ = QString::fromStdString(reply->refresh_token());
      break;
    case livekit::SignalResponse::kPongResp:
      pongTimer_.stop();
      // A ping stamped 1000 and answered at 1045 gives 45 ms, which the next ping reports to the
      // server.
      rttMs_ = Clock::current().now().toMSecsSinceEpoch() - reply->pong_resp().last_ping_timestamp();
      return;
    case livekit::SignalResponse::kPong:
      pongTimer_.stop();
      return;
    default:
      break;
  }
  Q_EMIT response(*reply);
}

void SignalClient::startPings(int intervalSeconds, int timeoutSeconds) {
  pingTimer_.stop();
  pongTimer_.stop();
  if (intervalSeconds <= 0) return;
  // Without a timeout from the server, two intervals are allowed: 10 seconds gives 20000 ms.
  // Widening to `qint64` first keeps the product from overflowing an int.
  pingTimeoutMs_ = timeoutSeconds > 0 ? qint64(timeoutSeconds) * 1000 : qint64(intervalSeconds) * 2000;
  pingTimer_.start(qint64(intervalSeconds) * 1000, [this] { sendPing(); }, /*repeat=*/true);
}

void SignalClient::sendPing() {
  if (!send(signal::ping(Clock::current().now().toMSecsSinceEpoch(), rttMs_))) return;
  // Restarting the deadline here would let pings sent more often than the timeout postpone it for
  // ever.
  if (pongTimer_.isActive()) return;  // the earlier ping's deadline still stands
  pongTimer_.start(pingTimeoutMs_, [this] {
    logWarning(QStringLiteral("[LiveKitSignal] ping unanswered: connection lost"));
    dropSocket();
    Q_EMIT connectionLost();
  });
}

// An error and a disconnect may both arrive for one socket; the second finds `socket_` empty and
// stops. `wasJoined` is read first because `dropSocket` clears `joined_`, and a loss before the
// join is reported only through `connectTo`.
void SignalClient::onSocketGone() {
  if (!socket_) return;
  const bool wasJoined = joined_;
  finishJoin(SignalFailure::Refused, QStringLiteral("the server closed the connection"));
  dropSocket();
  if (wasJoined) Q_EMIT connectionLost();
}

void SignalClient::leave(livekit::DisconnectReason reason) {
  send(signal::leave(reason));
  close();
}

void SignalClient::close() {
  finishJoin(SignalFailure::Refused, QStringLiteral("the connection was closed"));
  dropSocket();
}

void SignalClient::dropSocket() {
  joinTimer_.stop();
  pingTimer_.stop();
  pongTimer_.stop();
  joined_ = false;
  if (!socket_) return;
  // Disconnect first: closing must not come back as a lost connection.
  auto socket = std::move(socket_);
  socket->disconnect(this);
  socket->close();
  // Deletion is deferred because this can run inside one of the socket's own signals.
  socket.release()->deleteLater();
}

}  // namespace tolvane

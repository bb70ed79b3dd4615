#pragma once

// The signalling connection to the media server: a WebSocket carrying one binary protocol message per frame.
// `connectTo` opens it with the room token and waits for the server's join reply; afterwards every reply
// arrives through `response`, and the client keeps the connection alive with the pings the join asks for.
// The address holds the token, so no log line names it (only `redactedForLog`).

#include "core/async.h"
#include "core/clock.h"
#include "services/meetings/media_server_address.h"
#include "services/meetings/protocol/livekit_rtc.pb.h"

#include <QObject>
#include <QPointer>
#include <QWebSocket>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace tolvane {

enum class SignalFailure {
  None,
  InvalidAddress,  // the server URL is unusable or would send the token in clear
  TimedOut,        // no join reply in time: worth one more attempt
  Refused,         // the socket could not be opened or the server closed it (bad token, no room)
  Left,            // the server answered the join with a leave
  BadReply,        // the first message was not a join reply
};

struct SignalJoin {
  std::optional<livekit::JoinResponse> join;
  SignalFailure failure = SignalFailure::None;
  QString message;
  bool ok() const { return join.has_value(); }
  bool retryable() const { return failure == SignalFailure::TimedOut; }
};

class SignalClient : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDefaultJoinTimeoutMs = 10'000;

  explicit SignalClient(QObject* parent = nullptr);
  ~SignalClient() override;

  QCoro::Task<SignalJoin> connectTo(QString serverUrl, QString token, SignalAddressOptions options = {},
                                    int timeoutMs = kDefaultJoinTimeoutMs);
  // Sends one request; false when the connection is not open.
  bool send(const livekit::SignalRequest& request);
  // Tells the server this participant leaves, then closes the connection.
  void leave(livekit::DisconnectReason reason = livekit::CLIENT_INITIATED);
  void close();
  bool isOpen() const { return joined_ && socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

  // The token to present on the next connect: the join token until the server refreshes it.
  QString currentToken() const { return token_; }
  // Round-trip time of the last answered ping, in milliseconds.
  qint64 lastRttMs() const { return rttMs_; }

 Q_SIGNALS:
  void response(const livekit::SignalResponse& response);
  // The connection went away without `leave` or `close`: the socket closed or pings went unanswered.
  void connectionLost();

 private:
  void onBinary(const QByteArray& bytes);
  void onSocketGone();
  void finishJoin(SignalFailure failure, const QString& message);
  void startPings(int intervalSeconds, int timeoutSeconds);
  void sendPing();
  void dropSocket();

  std::unique_ptr<QWebSocket> socket_;
  Completion joinDone_;
  std::shared_ptr<SignalJoin> outcome_;
  bool joined_ = false;
  QString token_;
  ClockTimer joinTimer_;
  ClockTimer pingTimer_;
  ClockTimer pongTimer_;
  qint64 pingTimeoutMs_ = 0;
  qint64 rttMs_ = 0;
};

}  // namespace tolvane

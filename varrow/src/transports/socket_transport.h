#pragma once

// The user agent's one connection to the SIP server. It picks one of its candidate sockets, connects it,
// moves texts both ways and, when the connection drops without having been closed from this end,
// reconnects by itself after a randomised delay that grows with each attempt and stays within the
// configured bounds. It knows nothing of SIP.

#include "varrow/core/clock.h"
#include "varrow/event_manager/error_cause.h"
#include "varrow/message/message_context.h"
#include "varrow/transports/varrow_socket_interface.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace varrow {

enum class TransportStatus { connected, connecting, disconnected };
enum class SocketStatus { ready, error };
QString toString(TransportStatus status);
QString toString(SocketStatus status);

struct SocketInfo {
  std::shared_ptr<VarrowSocketInterface> socket;
  SocketStatus status = SocketStatus::ready;
};

class SocketTransport final : public MessageTransport {
 public:
  // `recoveryOptions` holds the reconnection bounds in seconds under "min_interval" and "max_interval".
  // Throws TypeError when `sockets` is empty. `random` gives the random reals in [0, 1) behind the socket choice
  // and the reconnection delay (tests pin it); the process-wide generator when not given.
  SocketTransport(const std::vector<std::shared_ptr<VarrowSocketInterface>>& sockets,
                  std::map<QString, int> recoveryOptions, std::function<double()> random = {});
  ~SocketTransport() override;
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  void connect();
  void disconnect();
  // Writes `message` to the socket; false (and nothing queued) unless connected. What the socket throws
  // passes through.
  bool send(const QString& message);
  // The stack's messages are UTF-8 texts.
  bool send(const std::string& message) override { return send(QString::fromStdString(message)); }
  bool send(const char* message) { return send(QString::fromUtf8(message)); }

  TransportStatus status() const { return _status; }
  const std::shared_ptr<VarrowSocketInterface>& socket() const { return _socket; }
  const std::vector<SocketInfo>& candidates() const { return _sockets; }
  int recoveryAttempts() const { return _recoveryAttempts; }

  std::function<void(VarrowSocketInterface*, int attempts)> onconnecting;
  std::function<void(VarrowSocketInterface*, const ErrorCause&)> ondisconnect;
  std::function<void(SocketTransport*)> onconnect;
  std::function<void(SocketTransport*, const QString&)> ondata;

  // The delay in seconds before reconnection attempt `attempt`, given r in [0, 1).
  static qint64 reconnectionDelaySeconds(int attempt, double r, int minInterval, int maxInterval);

 private:
  void _getSocket();
  void _installHandlers();
  void _muteHandlers();
  void _onConnect();
  void _onDisconnect(VarrowSocketInterface* socket, std::optional<int> code, const QString& reason);
  void _onData(const SocketData& data);
  void _reconnect();

  TransportStatus _status = TransportStatus::disconnected;
  std::shared_ptr<VarrowSocketInterface> _socket;
  std::vector<SocketInfo> _sockets;
  std::map<QString, int> _recovery_options;
  int _recoveryAttempts = 0;
  TimerId _recoveryTimer = 0;
  // Every recovery timer still pending, so none outlives the transport.
  std::set<TimerId> _pendingTimers;
  bool _closeRequested = false;
  std::function<double()> _random;
};

}  // namespace varrow

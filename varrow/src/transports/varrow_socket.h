#pragma once

// The state and the reporting that the WebSocket and the TCP socket share: the closed, connected and
// connecting marks, `send` and `disconnect`, and what the connection object's callbacks do. The concrete
// socket says how a connection object is made and what its log lines call it.

#include "varrow/transports/socket_connection.h"
#include "varrow/transports/varrow_socket_interface.h"

#include <memory>

namespace varrow {

class VarrowSocket : public VarrowSocketInterface {
 public:
  ~VarrowSocket() override;

  void connect() override;
  void disconnect() override;
  bool send(const QString& message) override;

  bool isConnected() const { return connected_; }
  // An attempt is under way: from `connect` until the connection opens or closes.
  bool isConnecting() const { return connecting_; }

 protected:
  struct Texts {
    QString kind;         // "WebSocket", "TcpSocket"
    QString stateKind;    // "WebSocket", "TCPSocket": in the already connected/connecting lines
    QString address;      // the url, or host:port
    QString openedLine;   // logged first when the connection opens
    QString receivedLine; // logged for each received message
  };
  virtual Texts texts() const = 0;
  // Checks the arguments; throws TypeError when one is missing.
  virtual void checkArguments() const {}
  virtual std::unique_ptr<SocketConnection> makeConnection() = 0;
  SocketConnection* connection() const { return connection_.get(); }

 private:
  void opened();
  void received(const SocketData& data);
  void closed(std::optional<int> code, const QString& reason);
  void logClosed();

  std::unique_ptr<SocketConnection> connection_;
  bool closed_ = false;
  bool connected_ = false;
  bool connecting_ = false;
  bool closeReported_ = false;
};

}  // namespace varrow

#pragma once

// What the transport needs of a connection to the SIP server, whether a WebSocket or TCP.
//
// The socket reports through three callbacks that the transport installs; `connect` runs asynchronously and
// reports its outcome through them (a failed attempt is a close with the code 500 and the error's text).

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace varrow {

// What a socket received as one unit: a text, or bytes that the transport turns into text.
using SocketData = std::variant<QString, QByteArray>;

class VarrowSocketInterface {
 public:
  virtual ~VarrowSocketInterface() = default;

  std::function<void()> onconnect;
  // (socket, error flag (always false), close code, close reason)
  std::function<void(VarrowSocketInterface*, bool, std::optional<int>, const QString&)> ondisconnect;
  std::function<void(const SocketData&)> ondata;

  virtual void connect() = 0;
  virtual void disconnect() = 0;
  // Queues `message` for writing; throws std::runtime_error("transport closed") after `disconnect`.
  virtual bool send(const QString& message) = 0;

  // The Via transport token: WSS, WS or TCP.
  virtual QString via_transport() const = 0;
  virtual QString sip_uri() const = 0;
};

}  // namespace varrow

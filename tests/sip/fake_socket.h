#pragma once

// A socket the test drives by hand: it records what the transport asks of it and reports whatever the test
// says the connection did.

#include "varrow/transports/varrow_socket_interface.h"

#include <QStringList>

namespace varrow::test {

class FakeSocket final : public VarrowSocketInterface {
 public:
  explicit FakeSocket(QString name = QStringLiteral("wss://fake")) : name_(std::move(name)) {}

  void connect() override { ++connects; }
  void disconnect() override { ++disconnects; }
  bool send(const QString& message) override {
    sent << message;
    return true;
  }
  QString via_transport() const override { return QStringLiteral("WSS"); }
  QString sip_uri() const override { return QStringLiteral("sip:") + name_; }

  void open() { onconnect(); }
  void lose(std::optional<int> code, const QString& reason) { ondisconnect(this, false, code, reason); }
  void deliver(const SocketData& data) { ondata(data); }

  int connects = 0;
  int disconnects = 0;
  QStringList sent;

 private:
  QString name_;
};

}  // namespace varrow::test

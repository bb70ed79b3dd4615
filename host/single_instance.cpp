#include "host/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace tolvane::host {
namespace {

constexpr char kRaiseRequest[] = "raise\n";

bool someoneListens(const QString& key) {
  QLocalSocket probe;
  probe.connectToServer(key);
  return probe.waitForConnected(500);
}

}  // namespace

SingleInstance::SingleInstance(QString key, QObject* parent) : QObject(parent), key_(std::move(key)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultKey() {
  // One instance per logon: the user id keeps two users of one machine apart.
  return QStringLiteral("com.zelqor.tolvane.single_instance-%1").arg(getuid());
}

bool SingleInstance::acquire() {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(key_)) {
    if (someoneListens(key_)) {
      delete server_;
      server_ = nullptr;
      return false;
    }
    QLocalServer::removeServer(key_);
    if (!server_->listen(key_)) {
      delete server_;
      server_ = nullptr;
      return false;
    }
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        // Only the fixed request is understood; anything else from the socket is ignored.
        if (socket->canReadLine() && socket->readLine(64) == kRaiseRequest) {
          socket->write("ok\n");
          socket->flush();
          Q_EMIT raiseRequested();
        }
      });
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  return true;
}

bool SingleInstance::askRunningInstanceToRaise(int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(key_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kRaiseRequest);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  const bool answered = socket.waitForReadyRead(timeoutMs) && socket.readLine(16) == "ok\n";
  socket.disconnectFromServer();
  return answered;
}

}  // namespace tolvane::host

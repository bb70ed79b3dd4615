#include "host/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tolvane::host {
namespace {

constexpr char kRaiseRequest[] = "raise\n";

// An exclusive lock on a file, held until destroyed. The kernel drops it with its process, so a crashed start
// leaves nothing to clean up, and taking it writes nothing to disk (a lock file with contents is flushed to
// the disk on every start: milliseconds before the window).
class StartLock {
 public:
  StartLock(const QString& path, int timeoutMs) {
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    for (int waited = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && waited < timeoutMs; waited += 10)
      QThread::msleep(10);
  }
  ~StartLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;

 private:
  int fd_ = -1;
};

bool someoneListens(const QString& key) {
  QLocalSocket probe;
  probe.connectToServer(key);
  return probe.waitForConnected(500);
}

}  // namespace

SingleInstance::SingleInstance(QString key, QObject* parent) : QObject(parent), key_(std::move(key)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultKey() {
  // One instance per logon: the session's runtime folder is private to the user and to that logon; without
  // one, the user id keeps two users of one machine apart.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
    return runtime + QStringLiteral("/com.zelqor.tolvane.single_instance");
  return QStringLiteral("com.zelqor.tolvane.single_instance-%1").arg(getuid());
}

SingleInstance::Acquired SingleInstance::acquire() {
  // Two starts at the same moment must not both become the first: probe and listen under a lock file.
  const StartLock lock(QDir::tempPath() + QStringLiteral("/tolvane-instance-%1.lock").arg(qHash(key_)), 5000);
  // Ask first: listening on a name whose socket file exists may silently replace the running instance's.
  if (someoneListens(key_)) return Acquired::AnotherRuns;
  QLocalServer::removeServer(key_);  // a socket left behind by a crashed instance
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(key_)) {
    delete server_;
    server_ = nullptr;
    return Acquired::Failed;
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
  return Acquired::First;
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

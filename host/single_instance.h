#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tolvane::host {

// One running program per user. The first start listens on a local socket named after the user; a second
// start connects, asks the first to bring its window forward and exits. Nothing of the second command line
// is passed on.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(QString key, QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Acquired { First, AnotherRuns, Failed };
  // First when this process is the first instance and now serves the key; AnotherRuns when an instance
  // answers on it; Failed when the key cannot be served at all. A socket left behind by a crashed instance
  // (nobody answers on it) is taken over.
  Acquired acquire();
  // Asks the running instance to raise its window; true when it took the request. A first instance that is
  // still loading answers late, and this start has nothing else to do, so it waits for it.
  bool askRunningInstanceToRaise(int timeoutMs = 10000);

  static QString defaultKey();

 Q_SIGNALS:
  void raiseRequested();

 private:
  QString key_;
  QLocalServer* server_ = nullptr;
};

}  // namespace tolvane::host

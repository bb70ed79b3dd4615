#pragma once

// gnome-keyring's secret service on a private D-Bus session, unlocked from the start so no prompt ever shows:
// the credential store the application writes its secrets to.

#include <QProcess>
#include <QString>

namespace tolvane::test {

class UnlockedKeyring {
 public:
  // Starts the keyring on the bus at `busAddress`; true once it owns org.freedesktop.secrets there.
  bool start(const QString& busAddress);
  // Stops the keyring answering (as one waiting for its user's password), or lets it answer again.
  void pause(bool paused);
  ~UnlockedKeyring();

 private:
  QProcess keyring_;
};

}  // namespace tolvane::test

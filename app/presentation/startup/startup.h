#pragma once

// The start-up order of the main window: the services come up in a fixed order, then the root view starts
// on "/". Steps that later subsystems own are reached through NeighbourServices and AccountServices.

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>

namespace tolvane {

class NeighbourServices;
class RootView;

// Waits for `work` at most `limitMs` on the kernel clock. Gives an empty text when it finished, else why it
// did not (its failure, or the time-out); work that outlives the limit goes on in the background.
QCoro::Task<QString> awaitWithLimit(std::function<QCoro::Task<>()> work, qint64 limitMs);

// Silences a ringing call on the first key-down of Volume Up, Volume Down, Volume Mute or Escape. The key is
// never consumed.
class RingtoneKeyFilter : public QObject {
  Q_OBJECT
 public:
  explicit RingtoneKeyFilter(NeighbourServices& neighbours, QObject* parent = nullptr);
  static bool qualifies(int key);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  NeighbourServices& neighbours_;
};

// The start-up: the splash picture and `firstFrame` once it has drawn, then time zones, the local store, the
// stored sessions, the window and toast services, the background services, the quit hook, the call-bubble
// coordinator, notifications (8 s at most), the key filter and the root view's routes. A failing step is
// logged and shown in a dialog over the window.
QCoro::Task<> runStartup(RootView* root, std::function<void()> firstFrame);

}  // namespace tolvane

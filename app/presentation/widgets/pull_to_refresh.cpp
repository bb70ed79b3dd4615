/*
 * Watches the wheel events of a scroll area's viewport and calls a function when the wheel turns
 * up with the vertical bar at 0. The events are only observed and still reach the scroll area.
 */
#include "presentation/widgets/pull_to_refresh.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace tolvane {

namespace {

class PullWatcher : public QObject {
 public:
  // The viewport is the parent, so it deletes the watcher along with itself.
  PullWatcher(QScrollArea* scroll, std::function<void()> onPull)
      : QObject(scroll->viewport()), scroll_(scroll), onPull_(std::move(onPull)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Wheel) {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      // The filter runs before the list scrolls, so the turn that brings the list to its top does
      // not count; the next one does.
      if (wheel->angleDelta().y() > 0 && scroll_->verticalScrollBar()->value() == 0) onPull_();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QScrollArea* scroll_;
  std::function<void()> onPull_;
};

}  // namespace

void onPullPastTop(QScrollArea* scroll, std::function<void()> onPull) {
  scroll->viewport()->installEventFilter(new PullWatcher(scroll, std::move(onPull)));
}

}  // namespace tolvane

/*
 * Detects changes of the height class by filtering the Show events of the widget, which reveal the
 * window it is in, and the Resize events of that window.
 */
#include "presentation/theme/density_watch.h"

#include <QEvent>
#include <QWidget>

namespace tolvane {

DensityWatch::DensityWatch(QWidget* widget, std::function<void(DesktopDensity)> changed)
    : QObject(widget), widget_(widget), changed_(std::move(changed)), density_(DesktopDensity::fromWidget(widget)) {
  widget_->installEventFilter(this);
}

bool DensityWatch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_ && event->type() == QEvent::Show) {
    QWidget* top = widget_->window();
    if (top != window_) {
      if (window_) window_->removeEventFilter(this);
      window_ = top;
      // A widget that is its own window already has the filter from the constructor.
      if (top != widget_) top->installEventFilter(this);
    }
    check();
  } else if (watched == window_ && event->type() == QEvent::Resize) {
    check();
  }
  return QObject::eventFilter(watched, event);
}

void DensityWatch::check() {
  const DesktopDensity now = DesktopDensity::fromWidget(widget_);
  if (now == density_) return;
  // Stored before the callback, so a check that the callback sets off compares with the new class.
  density_ = now;
  changed_(now);
}

}  // namespace tolvane

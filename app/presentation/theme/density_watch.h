#pragma once

// Follows the height class of a widget's window: calls back whenever the class changes, from the moment
// the widget is shown in a window (and again after it moves to another one).

#include <QObject>
#include <QPointer>
#include <functional>

#include "presentation/theme/density.h"

class QWidget;

namespace tolvane {

class DensityWatch : public QObject {
  Q_OBJECT
 public:
  // Owned by `widget`.
  DensityWatch(QWidget* widget, std::function<void(DesktopDensity)> changed);
  DesktopDensity density() const { return density_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void check();
  QWidget* widget_;
  QPointer<QWidget> window_;
  std::function<void(DesktopDensity)> changed_;
  DesktopDensity density_;
};

}  // namespace tolvane

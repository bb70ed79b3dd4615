#pragma once

#include <QToolButton>

#include "core/observable.h"

namespace tolvane {

// A compact icon button bound to an observable flag: a press inverts it; it shows an open eye while the flag
// is false and a crossed-out eye while it is true.
class VisibilityToggleButton : public QToolButton {
  Q_OBJECT
 public:
  VisibilityToggleButton(Observable<bool>* visible, const QColor& color, QWidget* parent = nullptr);

 private:
  void refresh();
  Observable<bool>* visible_;
  QColor color_;
};

}  // namespace tolvane

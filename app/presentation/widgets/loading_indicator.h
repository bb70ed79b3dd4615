#pragma once

// The application's one spinner: six dots on a hexagon that grow, turn three quarters of a turn together
// and shrink, once every 1500 ms. `LoadingIndicator::show` lays it, large, on a modal blurred barrier.

#include <QColor>
#include <QList>
#include <QWidget>

#include "presentation/navigation/overlay.h"

class QVariantAnimation;

namespace tolvane {

// One dot of a spinner frame: its angle (degrees clockwise from the top) and its size.
struct LoaderDot {
  double angle = 0;
  double width = 0;
  double height = 0;
};

struct LoaderFrame {
  double rotation = 0;  // degrees the whole group is turned
  QList<LoaderDot> dots;
};

// The frame at animation value `t` (0..1) of a spinner of side `size`.
LoaderFrame loaderFrame(double t, double size);

class Loader : public QWidget {
  Q_OBJECT
 public:
  Loader(int size, const QColor& color, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {size_, size_}; }
  void setColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  int size_;
  QColor color_;
  QVariantAnimation* animation_;
};

class LoadingIndicator : public Loader {
  Q_OBJECT
 public:
  using Loader::Loader;
  // Opens the modal loading dialog over the whole window; close it with the returned handle.
  static OverlayHandle show();
};

}  // namespace tolvane

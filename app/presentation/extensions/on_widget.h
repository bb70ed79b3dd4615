#pragma once

// View shorthands: a tappable surface with an ink highlight, and padding around a view.

#include <QMargins>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace tolvane {

// Holds one view; a click anywhere on it calls the callback. The press shows an ink highlight that fades
// in 200 ms, clipped to a rounded rectangle.
class PressableSurface : public QWidget {
  Q_OBJECT
 public:
  PressableSurface(QWidget* child, std::function<void()> onTap, qreal borderRadius, QWidget* parent = nullptr);
  qreal borderRadius() const { return radius_; }
  qreal inkOpacity() const { return ink_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void fadeInk(qreal to);
  std::function<void()> onTap_;
  qreal radius_;
  qreal ink_ = 0;
  QVariantAnimation* animation_;
};

struct OnWidget {
  static constexpr int kInkDurationMs = 200;
  static PressableSurface* onPressed(QWidget* view, std::function<void()> onTap, qreal borderRadius = 100);
  static QWidget* wrapInPadding(QWidget* view, const QMargins& padding);
};

}  // namespace tolvane

#pragma once

#include <QEasingCurve>
#include <QWidget>

class QVariantAnimation;

namespace tolvane {

class ImageWidget;

// The slowly breathing background picture: it scales between `minScale` and `maxScale` and back, one swing
// per `durationMs`, at `opacity`, clipped to its area; clicks pass through to what lies below.
class AnimatedSplashBackground : public QWidget {
  Q_OBJECT
 public:
  AnimatedSplashBackground(double minScale, double maxScale, int durationMs, double opacity,
                           QEasingCurve curve = QEasingCurve::InOutCubic, QWidget* parent = nullptr);
  // The scale at animation value t (0..1).
  double scaleAt(double t) const;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  double min_, max_;
  QEasingCurve curve_;
  ImageWidget* image_;
  QVariantAnimation* breathing_;
};

// Keeps a narrow `child` at the top centre of a wide area, at most `maxWidth` wide.
class DesktopConstrainedShell : public QWidget {
  Q_OBJECT
 public:
  DesktopConstrainedShell(QWidget* child, int maxWidth = 440, Qt::Alignment alignment = Qt::AlignTop | Qt::AlignHCenter,
                          QWidget* parent = nullptr);
};

}  // namespace tolvane

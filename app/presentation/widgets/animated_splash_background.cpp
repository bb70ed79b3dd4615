/*
 * Swings the scale of a picture in an endless loop, and holds a narrow child within a wide area.
 * The animation yields a plain position from 0 to 1, scaleAt bends it through the easing curve
 * into a scale, and the picture takes that scale. Showing the widget starts the loop and hiding it
 * stops it, so no ticks are spent on a hidden picture.
 */
#include "presentation/widgets/animated_splash_background.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVariantAnimation>

#include "presentation/navigation/motion.h"
#include "presentation/widgets/image_widget.h"

namespace tolvane {

AnimatedSplashBackground::AnimatedSplashBackground(double minScale, double maxScale, int durationMs, double opacity,
                                                   QEasingCurve curve, QWidget* parent)
    : QWidget(parent),
      min_(minScale),
      max_(maxScale),
      curve_(curve),
      image_(new ImageWidget(QStringLiteral("assets/images/splash_bg.png"), 0, 0, ImageFit::Cover, this)),
      breathing_(new QVariantAnimation(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* effect = new QGraphicsOpacityEffect(image_);
  effect->setOpacity(opacity);
  image_->setGraphicsEffect(effect);
  // Lifts any size limits of the picture, so that resizeEvent can give it the whole area.
  image_->setMinimumSize(0, 0);
  image_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // One swing forwards, one back, without end.
  breathing_->setStartValue(0.0);
  breathing_->setKeyValueAt(0.5, 1.0);
  breathing_->setEndValue(0.0);
  // One loop holds both swings: a duration of 4000 makes a loop of 8000 ms.
  breathing_->setDuration(2 * durationMs);
  breathing_->setLoopCount(-1);
  connect(breathing_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { image_->setScale(scaleAt(v.toDouble())); });
  image_->setScale(min_);
}

// With scales 1.0 and 1.2 and the InOutCubic curve, t = 0.5 gives 1.1.
double AnimatedSplashBackground::scaleAt(double t) const {
  return min_ + (max_ - min_) * curve_.valueForProgress(t);
}

void AnimatedSplashBackground::resizeEvent(QResizeEvent*) {
  image_->setGeometry(rect());
}

void AnimatedSplashBackground::showEvent(QShowEvent*) {
  if (motion::enabled()) breathing_->start();
}

void AnimatedSplashBackground::hideEvent(QHideEvent*) {
  breathing_->stop();
}

DesktopConstrainedShell::DesktopConstrainedShell(QWidget* child, int maxWidth, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  child->setMaximumWidth(maxWidth);
  // On an axis that the alignment names, the child gets no more than its size hint instead of
  // filling the cell.
  layout->addWidget(child, 1, alignment);
}

}  // namespace tolvane

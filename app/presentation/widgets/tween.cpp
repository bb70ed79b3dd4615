/*
 * Drives one number with a single reusable animation. Animated and immediate changes both pass
 * through step, which stores the value before calling apply_, so the callback already reads the
 * new value().
 */
#include "presentation/widgets/tween.h"

#include "presentation/navigation/motion.h"

#include <QVariantAnimation>

namespace tolvane {

Tween::Tween(double start, int durationMs, QEasingCurve curve, std::function<void(double)> apply, QObject* parent)
    : QObject(parent), animation_(new QVariantAnimation(this)), apply_(std::move(apply)), value_(start), target_(start) {
  animation_->setDuration(durationMs);
  animation_->setEasingCurve(curve);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { step(v.toDouble()); });
}

void Tween::to(double target) {
  // Repeating the target of a running animation must not restart its duration.
  if (target == target_ && (animation_->state() == QAbstractAnimation::Running || value_ == target)) return;
  target_ = target;
  animation_->stop();
  if (!motion::enabled() || value_ == target) {
    step(target);
    return;
  }
  // Starting from value_ lets a run from 0 to 10, redirected at 4, continue from 4.
  animation_->setStartValue(value_);
  animation_->setEndValue(target);
  animation_->start();
}

void Tween::jump(double value) {
  animation_->stop();
  target_ = value;
  step(value);
}

void Tween::step(double value) {
  value_ = value;
  apply_(value);
}

}  // namespace tolvane

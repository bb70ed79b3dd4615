#pragma once

// One animated number: each `to` runs from where the value stands to the target over the duration with the
// curve, handing every step to `apply`. With the interface's animations off it jumps to the target at once.

#include <QEasingCurve>
#include <QObject>

#include <functional>

class QVariantAnimation;

namespace tolvane {

class Tween : public QObject {
  Q_OBJECT
 public:
  Tween(double start, int durationMs, QEasingCurve curve, std::function<void(double)> apply, QObject* parent);

  void to(double target);
  // Stands at `value` at once, stopping any run.
  void jump(double value);
  double value() const { return value_; }
  double target() const { return target_; }

 private:
  void step(double value);

  QVariantAnimation* animation_;
  std::function<void(double)> apply_;
  double value_;
  double target_;
};

}  // namespace tolvane

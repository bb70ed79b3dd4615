#pragma once

// The dial area's round call button and its backspace button (a tap erases, a long press clears).

#include "core/clock.h"
#include "presentation/widgets/round_button.h"

namespace tolvane {

// A round button drawn at `diameter`, slightly smaller while pressed; a disabled one is grey and inert.
class RoundDialButton : public RoundButton {
  Q_OBJECT
 public:
  enum class Kind { Call, Backspace };
  RoundDialButton(Kind kind, QWidget* parent = nullptr);

  void setDiameter(int diameter);
  int diameter() const { return diameter_; }
  // Backspace only: called instead of a click when the button is held.
  std::function<void()> onLongPress;
  QSize sizeHint() const override { return {diameter_, diameter_}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Kind kind_;
  int diameter_ = 72;
  ClockTimer longPress_;
  bool longPressed_ = false;
};

}  // namespace tolvane

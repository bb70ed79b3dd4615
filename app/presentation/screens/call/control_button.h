#pragma once

// One round in-call button with its caption: lit while its setting is on, lifted under the pointer, and
// with a soft fill that rises from the bottom with a live level (the microphone on Mute).

#include "presentation/widgets/round_button.h"

class QVariantAnimation;

namespace tolvane {

class ControlButton : public RoundButton {
  Q_OBJECT
 public:
  ControlButton(char32_t icon, QString label, int diameter, int iconSize, QWidget* parent = nullptr);

  void setLook(char32_t icon, const QString& label, bool active);
  // A new level (clamped to 0..1); a change under 0.004 starts no animation.
  void setLevel(double level);
  QString label() const { return label_; }
  char32_t icon() const { return icon_; }
  bool isActive() const { return active_; }
  double targetLevel() const { return target_; }
  double shownLevel() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // The fill as drawn, in half-pixel steps of its height (0: none).
  int fillStep(double level) const;

  char32_t icon_;
  QString label_;
  int diameter_;
  int iconSize_;
  bool active_ = false;
  double start_ = 0;
  double target_ = 0;
  bool levelSet_ = false;
  int drawnFill_ = -1;
  QVariantAnimation* progress_;
};

}  // namespace tolvane

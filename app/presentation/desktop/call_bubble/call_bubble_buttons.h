#pragma once

// The bubble's own small buttons: the round open-app and end buttons of the header, the labelled round
// actions of a ringing call, and the pulsing hint that more controls appear under the pointer.

#include "core/clock.h"
#include "presentation/widgets/round_button.h"

#include <QStaticText>

#include <functional>

class QVariantAnimation;

namespace tolvane {

// Glyphs of the icon font that only the bubble uses.
namespace bubble_icons {
inline constexpr char32_t volumeOff = 0xE04F;
inline constexpr char32_t openInFull = 0xF1CE;
inline constexpr char32_t phoneInTalk = 0xE61D;
inline constexpr char32_t moreControls = 0xEAD0;
}  // namespace bubble_icons

// A round icon button; `diameter` 36 for "Open app", 40 for the red end button.
class BubbleIconButton : public RoundButton {
  Q_OBJECT
 public:
  BubbleIconButton(char32_t icon, const QString& label, int diameter, QColor fill, std::function<void()> onTap,
                   QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  char32_t icon_;
  int diameter_;
  QColor fill_;
};

// A 44 px round button in its colour with its label underneath; it grows a little under the pointer.
class BubbleRoundAction : public RoundButton {
  Q_OBJECT
 public:
  BubbleRoundAction(const QString& label, QColor colour, char32_t icon, QColor iconColour, std::function<void()> onTap,
                    QWidget* parent = nullptr);
  QString label() const { return label_; }
  char32_t icon() const { return icon_; }
  QSize sizeHint() const override { return {72, 70}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void hoverChanged() override;

 private:
  void animateScale(double to);

  QString label_;
  QColor colour_;
  char32_t icon_;
  QColor iconColour_;
  double scale_ = 1.0;
  QVariantAnimation* scaleAnimation_;
};

class BubbleMoreControlsHint : public QWidget {
  Q_OBJECT
 public:
  explicit BubbleMoreControlsHint(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {24, 26}; }

  // The pulse's look `ms` after it started: the eased phase, down and back, in a few distinct steps.
  static double phaseAt(qint64 ms);
  // The first moment after `ms` at which the look changes: when the pulse wakes next.
  static qint64 nextChangeAfter(qint64 ms);
  bool pulsing() const { return timer_.isActive(); }
  // Shows the pulse as it looks `ms` after its start (what each wake-up does; open for tests).
  void showPulseAt(qint64 ms);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void wake();

  // Woken only when the next step is due, not at every frame of an animation: the bubble shows the hint
  // for the whole of a call.
  ClockTimer timer_;
  qint64 startedAtMs_ = 0;
  double phase_ = 0;
  QStaticText glyph_;
};

}  // namespace tolvane

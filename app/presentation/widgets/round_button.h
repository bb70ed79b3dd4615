#pragma once

// The base of the program's round buttons (the call screen's controls and hang-up, the ringing screen's
// answer and decline, the bubble's buttons, the dialer's call button, the meeting's controls). Each draws
// its own circle; the base owns what they share: a click anywhere on the widget (a caption or glow under the
// circle belongs to the button), the hover and press states, the tap action, the cursor and the icon glyph
// centred in the circle. Focus is left as a button's: the buttons that only the pointer uses turn it off.

#include <QAbstractButton>
#include <QColor>

#include <functional>

class QPainter;

namespace tolvane {

class RoundButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit RoundButton(QWidget* parent = nullptr);

  // Runs on every click that `acceptsTap` lets through (a tap, or `click()`).
  std::function<void()> onTap;

  bool isHovered() const { return hovered_; }

  // `glyph` of the icon font at `pixelSize`, centred in `circle`.
  static void drawGlyph(QPainter& p, const QRectF& circle, char32_t glyph, int pixelSize, const QColor& colour);

 protected:
  // Whether a click runs `onTap` now: a subclass that is busy or switched off says no.
  virtual bool acceptsTap() const { return true; }
  // Whether the pointer shows a hand over the button; an arrow otherwise. Call `refreshCursor` when a
  // subclass's answer changes.
  virtual bool showsHand() const { return isEnabled(); }
  void refreshCursor();
  // The pointer came or went; the button is drawn again.
  virtual void hoverChanged() { update(); }

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool hovered_ = false;
};

}  // namespace tolvane

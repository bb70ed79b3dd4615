#pragma once

// One round key of a dial pad: a digit over its letters. It shrinks while pressed and lights its border and
// shadow under the mouse; `shrink` makes the whole key smaller for tight layouts.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

#include "core/clock.h"

class QVariantAnimation;

namespace tolvane {

struct DialKeyMetrics {
  double size = 0;  // width and height
  double digitFontSize = 0;
  double subtitleFontSize = 0;
  static DialKeyMetrics forShrink(double shrink);
};

class DialKey : public QWidget {
  Q_OBJECT
 public:
  DialKey(QString digit, QString letters, double shrink, QWidget* parent = nullptr);

  std::function<void()> onTap;
  std::function<void()> onLongPress;  // none: a long press does nothing

  const DialKeyMetrics& metrics() const { return metrics_; }
  QString digit() const { return digit_; }
  bool isPressed() const { return pressed_; }
  bool isHovered() const { return hovered_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void setPressed(bool pressed);
  void setHovered(bool hovered);
  void animateLook();

  QString digit_;
  QString letters_;
  DialKeyMetrics metrics_;
  bool pressed_ = false;
  bool hovered_ = false;
  bool longPressed_ = false;
  QVariantAnimation* scale_;
  QVariantAnimation* press_;  // 0 resting .. 1 pressed
  QVariantAnimation* hover_;  // 0 .. 1 hovered
  ClockTimer longPressTimer_;
};

}  // namespace tolvane

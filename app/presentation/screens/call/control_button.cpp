/*
 * Paints a round button with an icon, a label of up to two lines and a fill that rises with a
 * level from 0 to 1. setLevel starts an animation from the level now on show to the new one, and
 * shownLevel gives the point reached. paintEvent records the fill it drew, so animation ticks that
 * would look the same cause no repaint.
 */
#include "presentation/screens/call/control_button.h"

#include "presentation/navigation/motion.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tolvane {
namespace {

constexpr int kLabelGap = 8;
constexpr int kLabelPixelSize = 11;
constexpr int kLevelAnimationMs = 240;
constexpr double kLevelStep = 0.004;

QFont labelFont(bool bold) {
  QFont f;
  f.setPixelSize(kLabelPixelSize);
  f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
  return f;
}

}  // namespace

ControlButton::ControlButton(char32_t icon, QString label, int diameter, int iconSize, QWidget* parent)
    : RoundButton(parent), icon_(icon), label_(std::move(label)), diameter_(diameter), iconSize_(iconSize),
      progress_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("CallControlButton"));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  progress_->setStartValue(0.0);
  progress_->setEndValue(1.0);
  progress_->setEasingCurve(QEasingCurve::OutCubic);
  // The animation ticks at the display's rate, but a level step moves the fill by a few pixels: a frame that
  // would draw the same fill is not drawn (each one repaints the button and flushes it to the display).
  connect(progress_, &QVariantAnimation::valueChanged, this, [this] {
    if (fillStep(shownLevel()) != drawnFill_) update();
  });
  setFixedSize(sizeHint());
}

QSize ControlButton::sizeHint() const {
  // Room is kept for the hovered circle, the bold font and two label lines, so hovering or a
  // longer label never changes the size. A diameter of 64 gives a width of 88 and 70 pixels for
  // the circle; 52 gives 84 and 57.
  const QFontMetrics fm(labelFont(true));
  return {std::max(diameter_ + 24, 84), int(std::ceil(diameter_ * 1.08)) + kLabelGap + 2 * fm.lineSpacing()};
}

void ControlButton::setLook(char32_t icon, const QString& label, bool active) {
  if (icon == icon_ && label == label_ && active == active_) return;
  icon_ = icon;
  label_ = label;
  active_ = active;
  update();
}

int ControlButton::fillStep(double level) const {
  return level > 0.02 ? 1 + int(std::lround(level * 0.85 * diameter_ * 2)) : 0;
}

double ControlButton::shownLevel() const {
  // A stopped animation counts as finished, so the target itself is shown. While running from 0.2
  // to 0.6, an eased value of 0.5 gives 0.4.
  const double t = progress_->state() == QAbstractAnimation::Running ? progress_->currentValue().toDouble() : 1.0;
  return start_ + (target_ - start_) * t;
}

void ControlButton::setLevel(double level) {
  const double next = std::clamp(level, 0.0, 1.0);
  if (!levelSet_) {
    // The first level is shown as it is.
    levelSet_ = true;
    start_ = target_ = next;
    update();
    return;
  }
  // The comparison is with the last accepted target, so small drifts add up: after 0.500, a level
  // of 0.503 is ignored but 0.505 is taken.
  if (std::abs(next - target_) < kLevelStep) return;
  // Must be read before the target changes and the animation stops; afterwards shownLevel would
  // return the new target and the fill would jump.
  start_ = shownLevel();
  target_ = next;
  progress_->stop();
  const int ms = motion::duration(kLevelAnimationMs);
  // With no animation time the stopped state already shows the target, so one repaint is enough.
  if (ms <= 0) {
    update();
    return;
  }
  progress_->setDuration(ms);
  progress_->start();
}

void ControlButton::paintEvent(QPaintEvent*) {
  const bool hovered = isHovered();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double d = diameter_ * (hovered ? 1.08 : 1.0);
  // Keeps the circle's centre in place as it grows: at diameter 64 the top is 3 pixels at rest and
  // 0.44 when hovered.
  const double top = (std::ceil(diameter_ * 1.08) - d) / 2;
  const QRectF circle((width() - d) / 2, top, d, d);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, hovered ? 70 : 40));
  p.drawEllipse(circle.translated(0, 2));
  const QColor white(Qt::white);
  const QColor fill = active_ ? palette::withOpacity(white, hovered ? 0.32 : 0.20)
                              : palette::withOpacity(palette::argb(0xFF233548), hovered ? 0.85 : 0.60);
  p.setBrush(fill);
  const double ringOpacity = active_ ? (hovered ? 0.65 : 0.40) : (hovered ? 0.28 : 0.0);
  if (ringOpacity > 0) p.setPen(QPen(palette::withOpacity(white, ringOpacity), 2));
  p.drawEllipse(circle.adjusted(1, 1, -1, -1));

  const double level = shownLevel();
  drawnFill_ = fillStep(level);
  if (level > 0.02) {
    QPainterPath clip;
    clip.addEllipse(circle);
    p.save();
    // The fill is a rectangle, so it is clipped to the circle; restore lifts the clip again before
    // the icon and label are drawn.
    p.setClipPath(clip);
    // A full level covers 85 percent of the circle, about 54 pixels at diameter 64.
    const double h = level * 0.85 * d;
    const QRectF rise(circle.left(), circle.bottom() - h, d, h);
    QLinearGradient gradient(rise.bottomLeft(), rise.topLeft());
    gradient.setColorAt(0, palette::withOpacity(white, 0.1 + 0.28 * level));
    gradient.setColorAt(1, palette::withOpacity(white, 0.0));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRect(rise);
    p.restore();
  }

  drawGlyph(p, circle, icon_, iconSize_, active_ || hovered ? white : palette::withOpacity(white, 0.8));

  p.setFont(labelFont(hovered));
  p.setPen(white);
  const QRectF labelBox(0, std::ceil(diameter_ * 1.08) + kLabelGap, width(), height());
  const QFontMetrics fm(p.font());
  QStringList lines = label_.split(QLatin1Char('\n')).mid(0, 2);
  // Each line is shortened on its own, so a long first line does not swallow the second.
  for (QString& line : lines) line = fm.elidedText(line, Qt::ElideRight, width());
  p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop, lines.join(QLatin1Char('\n')));
}

}  // namespace tolvane

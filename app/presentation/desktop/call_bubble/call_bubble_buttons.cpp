#include "presentation/desktop/call_bubble/call_bubble_buttons.h"

#include "presentation/navigation/motion.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvane {

BubbleIconButton::BubbleIconButton(char32_t icon, const QString& label, int diameter, QColor fill,
                                   std::function<void()> onTap, QWidget* parent)
    : RoundButton(parent), icon_(icon), diameter_(diameter), fill_(fill) {
  this->onTap = std::move(onTap);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(diameter + 8, diameter + 8);
  setAccessibleName(label);
  setToolTip(label);
}

void BubbleIconButton::paintEvent(QPaintEvent*) {
  const bool hovered = isHovered();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF circle(4, 4, diameter_, diameter_);
  p.setPen(Qt::NoPen);
  // The filled (end) button shows its hover as a larger shadow, the light one as a stronger tint.
  if (fill_.alpha() == 255) {
    p.setBrush(palette::withOpacity(fill_, hovered ? 0.45 : 0.25));
    p.drawEllipse(circle.adjusted(-(hovered ? 4 : 2), -(hovered ? 3 : 1), hovered ? 4 : 2, hovered ? 5 : 3));
    p.setBrush(fill_);
  } else {
    p.setBrush(palette::withOpacity(Qt::white, hovered ? 0.16 : 0.08));
  }
  p.drawEllipse(circle);
  drawGlyph(p, circle, icon_, diameter_ / 2, Qt::white);
}

BubbleRoundAction::BubbleRoundAction(const QString& label, QColor colour, char32_t icon, QColor iconColour,
                                     std::function<void()> onTap, QWidget* parent)
    : RoundButton(parent),
      label_(label),
      colour_(colour),
      icon_(icon),
      iconColour_(iconColour),
      scaleAnimation_(new QVariantAnimation(this)) {
  this->onTap = std::move(onTap);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(label);
  setFixedSize(sizeHint());
  scaleAnimation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(scaleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    scale_ = v.toDouble();
    update();
  });
}

void BubbleRoundAction::animateScale(double to) {
  scaleAnimation_->stop();
  scaleAnimation_->setStartValue(scale_);
  scaleAnimation_->setEndValue(to);
  scaleAnimation_->setDuration(std::max(1, motion::duration(140)));
  scaleAnimation_->start();
}

void BubbleRoundAction::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double d = 44 * scale_;
  const QRectF circle((width() - d) / 2, 4 + (44 - d) / 2, d, d);
  p.setPen(Qt::NoPen);
  p.setBrush(palette::withOpacity(colour_, scale_ > 1.0 ? 0.4 : 0.22));
  p.drawEllipse(circle.adjusted(-2, 0, 2, 4 * scale_));
  p.setBrush(colour_);
  p.drawEllipse(circle);
  drawGlyph(p, circle, icon_, 22, iconColour_);
  QFont text = font();
  text.setPixelSize(12);
  text.setWeight(QFont::DemiBold);
  p.setFont(text);
  p.setPen(palette::withOpacity(Qt::white, 0.85));
  p.drawText(QRectF(0, 52, width(), 18), Qt::AlignCenter, label_);
}

// It grows under the pointer instead of being drawn again at once.
void BubbleRoundAction::hoverChanged() { animateScale(isHovered() ? 1.06 : 1.0); }

namespace {

// Distinct looks of the pulse from one end to the other: about two alpha levels of the icon apart.
constexpr int kPulseSteps = 24;
constexpr int kSweepMs = 1100;

// The step of the look `ms` into a sweep down (0 to kPulseSteps), on the ease-in-out curve.
long sweepStep(qint64 ms) {
  static const QEasingCurve curve(QEasingCurve::InOutCubic);
  return std::lround(curve.valueForProgress(double(ms) / kSweepMs) * kPulseSteps);
}

// The moments of one sweep (ms from its start) at which the stepped look changes, found once at the
// resolution of the timer.
const std::vector<qint64>& stepChanges() {
  static const std::vector<qint64> changes = [] {
    std::vector<qint64> at;
    for (int ms = 1; ms <= kSweepMs; ++ms)
      if (sweepStep(ms) != sweepStep(ms - 1)) at.push_back(ms);
    return at;
  }();
  return changes;
}

}  // namespace

BubbleMoreControlsHint::BubbleMoreControlsHint(QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Hover for more call controls"));
  setFixedSize(sizeHint());
}

double BubbleMoreControlsHint::phaseAt(qint64 ms) {
  const long step = sweepStep(ms % kSweepMs);
  // Down and back: odd sweeps run the steps backwards, so both sweeps change at the same moments.
  return double((ms / kSweepMs) % 2 ? kPulseSteps - step : step) / kPulseSteps;
}

qint64 BubbleMoreControlsHint::nextChangeAfter(qint64 ms) {
  const std::vector<qint64>& changes = stepChanges();
  const qint64 sweepStart = ms - ms % kSweepMs;
  const auto next = std::upper_bound(changes.begin(), changes.end(), ms - sweepStart);
  return next != changes.end() ? sweepStart + *next : sweepStart + kSweepMs + changes.front();
}

void BubbleMoreControlsHint::showPulseAt(qint64 ms) {
  const double phase = phaseAt(ms);
  if (phase == phase_) return;
  phase_ = phase;
  update();
}

void BubbleMoreControlsHint::wake() {
  const qint64 now = elapsedNowMs() - startedAtMs_;
  showPulseAt(now);
  timer_.start(nextChangeAfter(now) - now, [this] { wake(); });
}

// The pulse runs only while it can be seen: the bubble's card stays alive (hidden) after a call.
void BubbleMoreControlsHint::showEvent(QShowEvent*) {
  if (!motion::enabled() || timer_.isActive()) return;
  startedAtMs_ = elapsedNowMs();
  wake();
}

void BubbleMoreControlsHint::hideEvent(QHideEvent*) { timer_.stop(); }

void BubbleMoreControlsHint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(0.28 + (0.55 - 0.28) * phase_);
  p.setPen(palette::withOpacity(Qt::white, 0.75));
  p.setFont(icons::font(20));
  // The glyph is laid out once: shaping it again at every step of the pulse was most of what a step cost.
  if (glyph_.text().isEmpty()) {
    glyph_.setTextFormat(Qt::PlainText);
    glyph_.setText(icons::glyph(bubble_icons::moreControls));
    glyph_.prepare(QTransform(), p.font());
  }
  const QSizeF size = glyph_.size();
  p.drawStaticText(QPointF((width() - size.width()) / 2, 3.5 * phase_ + (22 - size.height()) / 2), glyph_);
}

}  // namespace tolvane

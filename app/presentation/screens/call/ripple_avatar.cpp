/*
 * Paints five translucent rings that grow outwards from behind a name avatar, all driven by one
 * looping animation. The animation's value is the shared phase: each change repaints the widget,
 * and paintEvent() derives each ring from it. Showing the widget starts the loop and hiding it
 * stops the loop, so a hidden avatar causes no repaints.
 */
#include "presentation/screens/call/ripple_avatar.h"

#include "presentation/navigation/motion.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/name_avatar.h"

#include <QHash>
#include <QPainter>
#include <QVariantAnimation>

#include <array>

namespace tolvane {
namespace {

constexpr int kRings = 5;
constexpr int kCycleMs = 2300;

}  // namespace

RippleAvatar::RippleAvatar(const QString& name, int avatarSize, QWidget* parent)
    : QWidget(parent), avatarSize_(avatarSize), phase_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("RippleAvatar"));
  // Twice the avatar's size leaves half an avatar of room on each side for the rings.
  setFixedSize(avatarSize * 2, avatarSize * 2);
  phase_->setStartValue(0.0);
  phase_->setEndValue(1.0);
  phase_->setDuration(kCycleMs);
  phase_->setLoopCount(-1);
  connect(phase_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  setName(name);
}

void RippleAvatar::setName(const QString& name) {
  // The null check lets the constructor's first call build the avatar even for an empty name,
  // which equals the initial name_.
  if (avatar_ && name == name_) return;
  name_ = name;
  delete avatar_;
  avatar_ = new NameAvatar(name, {.diameter = double(avatarSize_)}, this);
  avatar_->setGeometry((width() - avatarSize_) / 2, (height() - avatarSize_) / 2, avatarSize_, avatarSize_);
  avatar_->show();
  update();
}

QColor RippleAvatar::rippleColor(const QString& name) {
  static const std::array<quint32, 18> colours{
      0xFFF44336, 0xFFE91E63, 0xFF9C27B0, 0xFF673AB7, 0xFF3F51B5, 0xFF2196F3, 0xFF03A9F4, 0xFF00BCD4, 0xFF009688,
      0xFF4CAF50, 0xFF8BC34A, 0xFFCDDC39, 0xFFFFEB3B, 0xFFFFC107, 0xFFFF9800, 0xFFFF5722, 0xFF795548, 0xFF607D8B};
  // The explicit seed 0 keeps Qt's per-process random seed out of the hash, so a name does not
  // change colour between runs.
  return palette::argb(colours[qHash(name, 0) % colours.size()]);
}

void RippleAvatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QColor colour = rippleColor(name_);
  // With the animation stopped, a fixed phase still gives evenly spread rings rather than none.
  const double phase = phase_->state() == QAbstractAnimation::Running ? phase_->currentValue().toDouble() : 0.5;
  const double inner = avatarSize_ / 2.0;
  const double outer = width() / 2.0;
  const QPointF centre = rect().center() + QPointF(0.5, 0.5);
  for (int i = kRings - 1; i >= 0; --i) {
    // Rings are a fifth of a cycle apart and wrap round. At phase 0.5 ring 3 has t = 1.1 - 1 =
    // 0.1: for a 120px avatar its radius is 60 + 60 * 0.1 = 66 and its opacity 0.35 * 0.9 = 0.315.
    // At the widget's edge the opacity reaches 0, which hides the jump back.
    const double t = std::fmod(phase + double(i) / kRings, 1.0);
    const double radius = inner + (outer - inner) * t;
    p.setBrush(palette::withOpacity(colour, 0.35 * (1.0 - t)));
    p.drawEllipse(centre, radius, radius);
  }
}

void RippleAvatar::showEvent(QShowEvent*) {
  if (motion::enabled()) phase_->start();
}

void RippleAvatar::hideEvent(QHideEvent*) { phase_->stop(); }

}  // namespace tolvane

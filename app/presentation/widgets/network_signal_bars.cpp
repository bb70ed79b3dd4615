/*
 * Paints three bars of rising height and lights as many as the level says, all in that level's
 * colour. Levels are clamped to 0 to 3 on the way in, so level_ can be used for painting without
 * another check.
 */
#include "presentation/widgets/network_signal_bars.h"

#include <QPainter>

#include "presentation/theme/palette.h"

namespace tolvane {

NetworkSignalBars::NetworkSignalBars(int level, int size, const QString& label, QWidget* parent)
    : QWidget(parent), level_(std::clamp(level, 0, 3)), size_(size) {
  setObjectName(QStringLiteral("NetworkSignalBars"));
  setFixedSize(size, size);
  setToolTip(labelFor(level_, label));
  setToolTipDuration(-1);
}

void NetworkSignalBars::setLevel(int level, const QString& label) {
  const int next = std::clamp(level, 0, 3);
  // Set before the early return, since the label can change while the level stays the same.
  setToolTip(labelFor(next, label));
  if (next == level_) return;
  level_ = next;
  update();
}

QColor NetworkSignalBars::colorFor(int level) {
  switch (std::clamp(level, 0, 3)) {
    case 1:
      return palette::argb(0xFFFF5D5D);
    case 2:
      return palette::argb(0xFFF59E0B);
    case 3:
      return palette::argb(0xFF34C85A);
    default:
      return palette::argb(0xFF7A8194);
  }
}

QString NetworkSignalBars::labelFor(int level, const QString& label) {
  // A label of blanks counts as none; any other is returned as given, untrimmed.
  if (!label.trimmed().isEmpty()) return label;
  static const char* names[] = {"Offline", "Poor", "Medium", "Good"};
  return QString::fromLatin1(names[std::clamp(level, 0, 3)]);
}

void NetworkSignalBars::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    p.setBrush(i < level_ ? colorFor(level_) : inactiveColor());
    const QRectF bar = barRect(i, size_, size_);
    const double radius = 0.35 * bar.width();
    p.drawRoundedRect(bar, radius, radius);
  }
}

QColor NetworkSignalBars::inactiveColor() { return palette::withOpacity(Qt::white, 0.22); }

// The bars share the bottom edge. In a 16 x 16 box the gap is 1.92 and each bar about 4.05 wide,
// with heights of about 9.07, 12.53 and 16.
QRectF NetworkSignalBars::barRect(int index, double width, double height) {
  const double gap = 0.12 * width;
  const double bar = (width - 2 * gap) / 3;
  const double h = ((index + 1) / 3.0 * 0.65 + 0.35) * height;
  return {index * (bar + gap), height - h, bar, h};
}

}  // namespace tolvane

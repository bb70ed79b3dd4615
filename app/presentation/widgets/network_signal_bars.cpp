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
  level_ = std::clamp(level, 0, 3);
  setToolTip(labelFor(level_, label));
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
      return palette::muted();
  }
}

QString NetworkSignalBars::labelFor(int level, const QString& label) {
  if (!label.trimmed().isEmpty()) return label;
  static const char* names[] = {"Offline", "Poor", "Medium", "Good"};
  return QString::fromLatin1(names[std::clamp(level, 0, 3)]);
}

void NetworkSignalBars::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double w = size_ / 5.0;
  const double gap = (size_ - 3 * w) / 2.0;
  for (int i = 0; i < 3; ++i) {
    const double h = size_ * (0.4 + 0.3 * i);
    const QRectF bar(i * (w + gap), size_ - h, w, h);
    p.setBrush(i < level_ ? colorFor(level_) : palette::withOpacity(Qt::white, 0.22));
    p.drawRoundedRect(bar, w / 3, w / 3);
  }
}

}  // namespace tolvane

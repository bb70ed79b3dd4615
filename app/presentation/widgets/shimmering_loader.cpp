/*
 * Paints placeholder rows and a highlight band that moves across them. The animation's value is
 * the band's centre as a fraction of the width; each step asks for a repaint, and paintEvent reads
 * the value back. The animation runs only between the show and hide events.
 */
#include "presentation/widgets/shimmering_loader.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "presentation/navigation/motion.h"
#include "presentation/theme/palette.h"

namespace tolvane {

ShimmeringLoader::ShimmeringLoader(int padding, int radius, QColor color, QWidget* parent)
    : QWidget(parent),
      padding_(padding),
      radius_(radius),
      color_(color.isValid() ? color : palette::raisedSurface()),
      sweep_(new QVariantAnimation(this)) {
  // The band reaches 0.15 of the width to each side of its centre, so at -0.3 and 1.3 it lies
  // wholly outside and the jump back to the start is not seen.
  sweep_->setStartValue(-0.3);
  sweep_->setEndValue(1.3);
  sweep_->setDuration(1500);
  // -1 repeats until stopped, which hideEvent does.
  sweep_->setLoopCount(-1);
  connect(sweep_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QList<QRectF> ShimmeringLoader::rows() const {
  constexpr int kRows = 12;
  const QRectF area = QRectF(rect()).adjusted(padding_, padding_, -padding_, -padding_);
  const double gap = radius_;
  // The gap equals the corner radius. At 456 high with no padding and radius 12, 11 gaps take 132
  // and each row gets 324 / 12 = 27. A widget too small for the gaps gets rows of height 0, not
  // negative ones.
  const double h = std::max(0.0, (area.height() - gap * (kRows - 1)) / kRows);
  QList<QRectF> result;
  for (int i = 0; i < kRows; ++i) result.append(QRectF(area.left(), area.top() + i * (h + gap), area.width(), h));
  return result;
}

void ShimmeringLoader::showEvent(QShowEvent*) {
  if (motion::enabled()) sweep_->start();
}
void ShimmeringLoader::hideEvent(QHideEvent*) {
  sweep_->stop();
}

void ShimmeringLoader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  for (const QRectF& row : rows()) shape.addRoundedRect(row, radius_, radius_);
  p.fillPath(shape, color_);
  // When the sweep is not running, -1 puts the band far off to the left and only the plain rows
  // show.
  const double x = sweep_->state() == QAbstractAnimation::Running ? sweep_->currentValue().toDouble() : -1.0;
  QLinearGradient band(width() * (x - 0.15), 0, width() * (x + 0.15), 0);
  // The end stops have no opacity and the gradient extends them outwards, so the rest of each row
  // keeps its colour.
  band.setColorAt(0, palette::withOpacity(color_.lighter(135), 0));
  band.setColorAt(0.5, color_.lighter(135));
  band.setColorAt(1, palette::withOpacity(color_.lighter(135), 0));
  p.fillPath(shape, band);
}

}  // namespace tolvane

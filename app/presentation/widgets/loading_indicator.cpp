/*
 * Draws a spinner of six dots on a circle and shows it in a modal overlay. The animation supplies
 * a time from 0 to 1, loaderFrame turns that into sizes and a rotation without touching the
 * widget, and paintEvent draws the result. Show and hide events start and stop the animation, so a
 * hidden spinner asks for no repaints.
 */
#include "presentation/widgets/loading_indicator.h"

#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include "presentation/navigation/motion.h"
#include "presentation/theme/palette.h"

namespace tolvane {
namespace {

constexpr double kAngles[6] = {30, 90, 150, 210, 270, 330};
// Growing intervals per dot, in the order of kAngles; shrinking intervals run the other way round.
constexpr double kGrowStart[6] = {0.00, 0.04, 0.08, 0.12, 0.16, 0.20};
// The last dot to grow is the first to shrink; the first dot ends at 0.88, leaving nothing drawn
// until the loop restarts.
constexpr double kShrinkStart[6] = {0.80, 0.76, 0.72, 0.68, 0.64, 0.60};

// Linear progress within [begin, begin + 0.08]: the start value before it, the end value after it.
double within(double t, double begin) {
  return std::clamp((t - begin) / 0.08, 0.0, 1.0);
}

}  // namespace

LoaderFrame loaderFrame(double t, double size) {
  LoaderFrame frame;
  const double fullW = size / 8.0, fullH = size / 4.0;
  const bool growing = t <= 0.28;
  // The turn runs from 0.3 to 1: at 0.65 it stands at 135 degrees. The jump from 270 back to 0 is
  // unseen, as every dot then has size 0.
  frame.rotation = growing ? 0.0 : (t <= 0.3 ? 0.0 : (t - 0.3) / 0.7 * 270.0);
  for (int i = 0; i < 6; ++i) {
    // At t = 0.65 the sixth dot is 0.625 through its shrink and has scale 0.375, the fifth has
    // 0.875 and the others 1.
    const double scale = growing ? within(t, kGrowStart[i]) : 1.0 - within(t, kShrinkStart[i]);
    frame.dots.append({kAngles[i], fullW * scale, fullH * scale});
  }
  return frame;
}

Loader::Loader(int size, const QColor& color, QWidget* parent)
    : QWidget(parent), size_(size), color_(color), animation_(new QVariantAnimation(this)) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setDuration(1500);
  animation_->setLoopCount(-1);
  connect(animation_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void Loader::setColor(const QColor& color) {
  color_ = color;
  update();
}

void Loader::showEvent(QShowEvent*) {
  if (motion::enabled()) animation_->start();
}

void Loader::hideEvent(QHideEvent*) {
  animation_->stop();
}

void Loader::paintEvent(QPaintEvent*) {
  // With motion off the spinner stands at its full frame.
  const double t = animation_->state() == QAbstractAnimation::Running ? animation_->currentValue().toDouble() : 0.28;
  // The current size is read, not `size_`, so the dots scale while the geometry is being animated.
  const double side = std::min(width(), height());
  const LoaderFrame frame = loaderFrame(t, side);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  p.translate(width() / 2.0, height() / 2.0);
  p.rotate(frame.rotation);
  for (const LoaderDot& dot : frame.dots) {
    if (dot.width <= 0 || dot.height <= 0) continue;
    // Save and restore keep each dot's turn from adding to the next one's.
    p.save();
    p.rotate(dot.angle);
    p.translate(0, -side / 2.4);
    p.drawRoundedRect(QRectF(-dot.width / 2, -dot.height / 2, dot.width, dot.height), dot.width / 2, dot.height / 2);
    p.restore();
  }
}

OverlayHandle LoadingIndicator::show() {
  Overlay* overlay = Overlay::main();
  if (!overlay) return {};
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("LoadingDialog"));
  holder->setFixedSize(96, 96);
  auto* loader = new LoadingIndicator(64, palette::accent(), holder);
  // A minimum above 0 would keep the animation below from starting at a size of 0.
  loader->setMinimumSize(0, 0);
  loader->setGeometry(16, 16, 64, 64);
  OverlayHandle handle = overlay->insert(holder, {.placement = OverlayPlacement::Centre,
                                                  .modal = true,
                                                  .barrierColor = palette::withOpacity(palette::background(), 0.35),
                                                  .barrierLabel = QStringLiteral("Loading Dialog"),
                                                  .blurBehind = true});
  if (motion::enabled()) {
    // Enters by growing from the middle with a short overshoot.
    auto* grow = new QPropertyAnimation(loader, "geometry", loader);
    grow->setDuration(500);
    // (48, 48) is the centre of the 96 holder, and the end value equals the geometry set above.
    grow->setStartValue(QRect(48, 48, 0, 0));
    grow->setEndValue(QRect(16, 16, 64, 64));
    grow->setEasingCurve(QEasingCurve::OutBack);
    grow->start(QAbstractAnimation::DeleteWhenStopped);
  }
  return handle;
}

}  // namespace tolvane

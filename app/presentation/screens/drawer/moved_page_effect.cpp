/*
 * Paints a widget as the picture of a page that an opening drawer slides aside. setProgress()
 * stores t and asks for new bounds and a repaint; draw() then takes the source as a pixmap and
 * paints, from the bottom up, the shadow, a background fill and the blurred picture. The bounds
 * and the drawing both take their place from AnimatedDrawerScreen::movedPageRect(); if they
 * stopped sharing it, parts of the page could be cut off.
 */
#include "presentation/screens/drawer/moved_page_effect.h"

#include <QPainter>
#include <QPainterPath>

#include "presentation/screens/drawer/animated_drawer_screen.h"
#include "presentation/theme/palette.h"

namespace tolvane {
namespace {

// At t = 1 the shadow reaches 12 to the sides and 12 · 1.2 = 14.4 down, inside the 12 · 1.5 = 18
// that boundingRectFor() adds below.
constexpr double kShadowReach = 12;

// A blur of strength `sigma`: the picture drawn through a smaller copy of itself, which costs a fraction of
// a true Gaussian per frame and looks the same behind a moving, shrinking page.
QPixmap blurred(const QPixmap& source, double sigma) {
  if (sigma < 0.5) return source;
  // At t = 1 sigma is 8 and the factor 1 / (1 + 4) = 0.2, so 1000 pixels shrink to 200.
  const double factor = 1.0 / (1.0 + sigma * 0.5);
  const QSize small = (QSizeF(source.size()) * factor).toSize().expandedTo(QSize(1, 1));
  QPixmap reduced = source.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  reduced.setDevicePixelRatio(1.0);
  return reduced;
}

}  // namespace

void MovedPageEffect::setProgress(double t) {
  if (qFuzzyCompare(t, t_)) return;
  t_ = t;
  updateBoundingRect();
  update();
}

QRectF MovedPageEffect::boundingRectFor(const QRectF& rect) const {
  const QRectF moved = AnimatedDrawerScreen::movedPageRect(t_, rect.size()).translated(rect.topLeft());
  return moved.adjusted(-kShadowReach, -kShadowReach, kShadowReach, kShadowReach * 1.5).united(rect);
}

void MovedPageEffect::draw(QPainter* painter) {
  if (t_ <= 0) {
    drawSource(painter);
    return;
  }
  QPoint offset;
  const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
  if (source.isNull()) return;
  // The pixmap's size counts device pixels, while movedPageRect() works in logical ones.
  const qreal dpr = source.devicePixelRatio() > 0 ? source.devicePixelRatio() : 1.0;
  const QSizeF logical = QSizeF(source.size()) / dpr;
  const QRectF target = AnimatedDrawerScreen::movedPageRect(t_, logical);
  const double radius = 16 * t_;

  painter->save();
  painter->translate(offset);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);

  // Shadow: elevation 12 t in black at 54 %, fading outwards.
  const double elevation = 12 * t_;
  painter->setPen(Qt::NoPen);
  const int layers = 6;
  for (int i = layers; i >= 1; --i) {
    const double spread = elevation * i / layers;
    QColor shade(0, 0, 0, qRound(0.54 * 255 * t_ / (layers * 1.6)));
    painter->setBrush(shade);
    painter->drawRoundedRect(target.adjusted(-spread, -spread * 0.5, spread, spread * 1.2), radius + spread,
                             radius + spread);
  }

  QPainterPath clip;
  clip.addRoundedRect(target, radius, radius);
  painter->setClipPath(clip);
  painter->fillRect(target, palette::background());
  painter->drawPixmap(target, blurred(source, 8 * t_), QRectF());
  painter->restore();
}

}  // namespace tolvane

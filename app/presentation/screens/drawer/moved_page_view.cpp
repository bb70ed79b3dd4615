#include "presentation/screens/drawer/moved_page_view.h"

#include <QPainter>
#include <QPainterPath>

#include "presentation/screens/drawer/animated_drawer_screen.h"
#include "presentation/theme/palette.h"

namespace tolvane {
namespace {

// A blur of strength `sigma`: the picture drawn through a smaller copy of itself, which costs a fraction of
// a true Gaussian per frame and looks the same behind a moving, shrinking page.
QPixmap blurred(const QPixmap& source, double sigma) {
  if (sigma < 0.5) return source;
  const double factor = 1.0 / (1.0 + sigma * 0.5);
  const QSize small = (QSizeF(source.size()) * factor).toSize().expandedTo(QSize(1, 1));
  QPixmap reduced = source.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  reduced.setDevicePixelRatio(1.0);
  return reduced;
}

}  // namespace

MovedPageView::MovedPageView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MovedPageView"));
  // Taps on the moved page go to the screen's catcher above it; elsewhere they reach the drawer.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MovedPageView::showPage(QPixmap page, double t) {
  page_ = std::move(page);
  t_ = t;
  update();
}

void MovedPageView::clear() {
  page_ = QPixmap();
  t_ = 0;
}

void MovedPageView::paintEvent(QPaintEvent*) {
  if (t_ <= 0) return;
  const QRectF target = AnimatedDrawerScreen::movedPageRect(t_, QSizeF(size()));
  const double radius = 16 * t_;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);

  // Shadow: elevation 12 t in black at 54 %, fading outwards.
  const double elevation = 12 * t_;
  painter.setPen(Qt::NoPen);
  const int layers = 6;
  for (int i = layers; i >= 1; --i) {
    const double spread = elevation * i / layers;
    QColor shade(0, 0, 0, qRound(0.54 * 255 * t_ / (layers * 1.6)));
    painter.setBrush(shade);
    painter.drawRoundedRect(target.adjusted(-spread, -spread * 0.5, spread, spread * 1.2), radius + spread,
                            radius + spread);
  }

  QPainterPath clip;
  clip.addRoundedRect(target, radius, radius);
  painter.setClipPath(clip);
  painter.fillRect(target, palette::background());
  if (!page_.isNull()) painter.drawPixmap(target, blurred(page_, 8 * t_), QRectF());
}

}  // namespace tolvane

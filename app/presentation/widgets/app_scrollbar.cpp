/*
 * Lays a thin thumb over the right edge of a list in place of its scroll bars; it appears on
 * scrolling or hovering and fades afterwards. The list's own vertical bar is hidden but still
 * holds the position: thumbRect computes the thumb from it, and a drag writes to it, which comes
 * back through scrolled as a repaint. The outer widget keeps the opacity, hover and drag state,
 * which Thumb reads and changes directly.
 */
#include "presentation/widgets/app_scrollbar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "presentation/navigation/motion.h"
#include "presentation/theme/palette.h"

namespace tolvane {

class AppScrollbar::Thumb : public QWidget {
 public:
  explicit Thumb(AppScrollbar* owner) : QWidget(owner), owner_(owner) { setCursor(Qt::ArrowCursor); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (owner_->opacity_ <= 0) return;
    // thumbRect is in the owner's coordinates, so it is shifted into those of this strip.
    const QRectF thumb = owner_->thumbRect().translated(-x(), -y());
    if (thumb.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::withOpacity(palette::white(), 0.30 * owner_->opacity_));
    p.drawRoundedRect(thumb, 8, 8);
  }
  void mousePressEvent(QMouseEvent* event) override {
    const QRectF thumb = owner_->thumbRect().translated(-x(), -y());
    // Keeps the distance from the thumb's top to the pointer, so the thumb does not jump when
    // grabbed. A negative value means that no drag is under way.
    if (thumb.contains(event->position())) owner_->dragOffset_ = event->position().y() - thumb.top();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (owner_->dragOffset_ < 0) return;
    QScrollBar* bar = owner_->list_->verticalScrollBar();
    const QRectF thumb = owner_->thumbRect();
    // The inverse of thumbRect, with 6 free at each end: height 412 and a thumb of 100 leave 300
    // to travel, so a top of 150 scrolls to the middle of the range.
    const double track = height() - 12 - thumb.height();
    if (track <= 0) return;
    const double top = event->position().y() - owner_->dragOffset_ - 6;
    bar->setValue(bar->minimum() + qRound(std::clamp(top / track, 0.0, 1.0) * (bar->maximum() - bar->minimum())));
  }
  void mouseReleaseEvent(QMouseEvent*) override { owner_->dragOffset_ = -1; }

 private:
  AppScrollbar* owner_;
};

AppScrollbar::AppScrollbar(QAbstractScrollArea* list, QWidget* parent) : QWidget(parent), list_(list), thumb_(nullptr) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The thumb stays out of the layout, so it lies over the list without taking width from it;
  // resizeEvent places it.
  thumb_ = new Thumb(this);
  thumb_->raise();
  setAttribute(Qt::WA_Hover);
  list_->installEventFilter(this);
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &AppScrollbar::scrolled);
  // Added or removed rows can change the thumb's length without moving the value, so this repaints
  // but does not bring a faded thumb back.
  connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, thumb_, qOverload<>(&QWidget::update));
}

void AppScrollbar::fadeOut() {
  if (hovered_) return;
  if (!motion::enabled()) {
    opacity_ = 0;
    thumb_->update();
    return;
  }
  auto* out = new QVariantAnimation(this);
  out->setDuration(250);
  out->setStartValue(opacity_);
  out->setEndValue(0.0);
  connect(out, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    // The pointer can return during the fade, and the animation runs on, so its values are ignored
    // from then on.
    if (hovered_) return;
    opacity_ = v.toDouble();
    thumb_->update();
  });
  out->start(QAbstractAnimation::DeleteWhenStopped);
}

QRectF AppScrollbar::thumbRect() const {
  const QScrollBar* bar = list_->verticalScrollBar();
  const int range = bar->maximum() - bar->minimum();
  if (range <= 0) return {};
  const double track = height() - 12;
  const double visible = bar->pageStep();
  // With height 412, a page of 400 and a range of 1200, the track is 400 and the thumb 400 x 400 /
  // 1600 = 100; a value of 600 puts its top at 156. The minimum of 36 keeps it easy to grab in
  // long lists.
  const double length = std::max(36.0, track * visible / (visible + range));
  const double top = 6 + (track - length) * (bar->value() - bar->minimum()) / range;
  return QRectF(width() - 2 - 5, top, 5, length);
}

void AppScrollbar::resizeEvent(QResizeEvent*) {
  thumb_->setGeometry(width() - 12, 0, 12, height());
}

void AppScrollbar::scrolled() {
  opacity_ = 1;
  thumb_->update();
  fade_.start(900, [this] { fadeOut(); });
}

void AppScrollbar::enterEvent(QEnterEvent*) {
  // A fade that is already due does nothing while this is set, since fadeOut returns at once.
  hovered_ = true;
  opacity_ = 1;
  thumb_->update();
}

void AppScrollbar::leaveEvent(QEvent*) {
  hovered_ = false;
  fade_.start(900, [this] { fadeOut(); });
}

bool AppScrollbar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::Resize) thumb_->update();
  return QWidget::eventFilter(watched, event);
}

}  // namespace tolvane

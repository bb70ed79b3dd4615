#include "presentation/screens/drawer/animated_drawer_screen.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "presentation/navigation/motion.h"
#include "presentation/screens/drawer/moved_page_view.h"
#include "presentation/theme/palette.h"

namespace tolvane {

QRectF AnimatedDrawerScreen::movedPageRect(double t, QSizeF size) {
  const double scale = 1 - 0.05 * t;
  const double height = size.height() * scale;
  const double top = (size.height() - height) / 2;
  return {(320 + 10) * t, top, size.width() * scale, height};
}

AnimatedDrawerScreen::AnimatedDrawerScreen(QWidget* page, QWidget* drawer, QWidget* parent)
    : QWidget(parent),
      drawer_(drawer),
      page_(page),
      curtain_(new QWidget(this)),
      moved_(new MovedPageView(this)),
      catcher_(new QWidget(this)),
      animation_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("AnimatedDrawerScreen"));
  drawer_->setParent(this);
  page_->setParent(this);
  // The page is not marked opaque although it looks it: this screen fills the background under it.
  page_->setAutoFillBackground(false);
  // While the page is moved it stays shown (its screens keep running) under an opaque curtain, which spares
  // painting it; the picture above the drawer shows it moved.
  curtain_->setObjectName(QStringLiteral("DrawerCurtain"));
  curtain_->setAutoFillBackground(true);
  QPalette curtainColours = curtain_->palette();
  curtainColours.setColor(QPalette::Window, palette::background());
  curtain_->setPalette(curtainColours);
  curtain_->setAttribute(Qt::WA_TransparentForMouseEvents);
  curtain_->hide();
  moved_->hide();
  catcher_->setObjectName(QStringLiteral("DrawerCloseCatcher"));
  catcher_->setCursor(Qt::PointingHandCursor);
  catcher_->installEventFilter(this);
  catcher_->hide();
  drawer_->hide();
  restack();
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setEasingCurve(QEasingCurve::Linear);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { showFrame(v.toDouble()); });
}

void AnimatedDrawerScreen::restack() {
  for (QWidget* layer : {page_, curtain_, drawer_, static_cast<QWidget*>(moved_), catcher_}) layer->raise();
}

void AnimatedDrawerScreen::setDrawer(QWidget* drawer) {
  if (drawer == drawer_) return;
  // The old drawer may be the one whose tile was just clicked: it goes once that click is over.
  drawer_->hide();
  drawer_->deleteLater();
  drawer_ = drawer;
  drawer_->setParent(this);
  drawer_->setGeometry(rect());
  drawer_->setVisible(t_ > 0);
  restack();
}

void AnimatedDrawerScreen::toggleDrawer() {
  open_ = !open_;
  page_->setAttribute(Qt::WA_TransparentForMouseEvents, open_);
  catcher_->setVisible(open_);
  animation_->stop();
  const int ms = motion::duration(kDurationMs);
  if (ms <= 0) {
    showFrame(open_ ? 1.0 : 0.0);
    return;
  }
  // From wherever the animation is now, at the same speed.
  animation_->setDirection(open_ ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
  animation_->setDuration(ms);
  animation_->setCurrentTime(qRound(t_ * ms));
  animation_->start();
}

void AnimatedDrawerScreen::showFrame(double t) {
  t_ = t;
  const bool moved = t > 0;
  // Each frame takes the page as it is now: a tap in the drawer changes the page while the drawer closes.
  if (moved) moved_->showPage(page_->grab(), t);
  else moved_->clear();
  for (QWidget* layer : {curtain_, drawer_, static_cast<QWidget*>(moved_)}) layer->setVisible(moved);
  const QRectF movedRect = movedPageRect(t, QSizeF(size()));
  catcher_->setGeometry(movedRect.toAlignedRect() & rect());
  catcher_->raise();
  Q_EMIT progressChanged(t);
}

void AnimatedDrawerScreen::resizeEvent(QResizeEvent*) {
  for (QWidget* layer : {drawer_, page_, curtain_, static_cast<QWidget*>(moved_)}) layer->setGeometry(rect());
  catcher_->setGeometry(movedPageRect(t_, QSizeF(size())).toAlignedRect() & rect());
  if (t_ > 0) moved_->showPage(page_->grab(), t_);
}

void AnimatedDrawerScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette::background());
}

bool AnimatedDrawerScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == catcher_ && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && open_) toggleDrawer();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tolvane

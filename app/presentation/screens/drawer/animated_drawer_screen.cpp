#include "presentation/screens/drawer/animated_drawer_screen.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "presentation/navigation/motion.h"
#include "presentation/screens/drawer/moved_page_effect.h"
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
      catcher_(new QWidget(this)),
      effect_(new MovedPageEffect(this)),
      animation_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("AnimatedDrawerScreen"));
  drawer_->setParent(this);
  page_->setParent(this);
  // The page is not marked opaque although it looks it: Qt leaves what lies under an opaque widget's own
  // rectangle unpainted, and the drawer lies there while the effect draws the page moved away, so the drawer
  // kept stale strips of the page's shadow. This screen fills the background under a closed drawer and the
  // effect fills it under the moved page.
  page_->setAutoFillBackground(false);
  page_->setGraphicsEffect(effect_);
  effect_->setEnabled(false);
  catcher_->setObjectName(QStringLiteral("DrawerCloseCatcher"));
  catcher_->setCursor(Qt::PointingHandCursor);
  catcher_->installEventFilter(this);
  catcher_->hide();
  drawer_->lower();
  drawer_->hide();
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setEasingCurve(QEasingCurve::Linear);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { showFrame(v.toDouble()); });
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
  drawer_->lower();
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
  effect_->setProgress(t);
  effect_->setEnabled(t > 0);
  // Wholly covered while closed: not drawn then.
  drawer_->setVisible(t > 0);
  const QRectF moved = movedPageRect(t, QSizeF(size()));
  catcher_->setGeometry(moved.toAlignedRect() & rect());
  catcher_->raise();
  Q_EMIT progressChanged(t);
}

void AnimatedDrawerScreen::resizeEvent(QResizeEvent*) {
  drawer_->setGeometry(rect());
  page_->setGeometry(rect());
  catcher_->setGeometry(movedPageRect(t_, QSizeF(size())).toAlignedRect() & rect());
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

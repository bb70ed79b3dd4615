#include "presentation/screens/nav/nav_bar.h"

#include <QEvent>
#include <QPainter>

#include "presentation/navigation/motion.h"
#include "presentation/screens/nav/nav_tab.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/theme/density_watch.h"
#include "presentation/theme/palette.h"

namespace tolvane {

NavBar::NavBar(std::function<void(int)> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("NavBar"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* watch = new DensityWatch(this, [this](DesktopDensity density) {
    density_ = density;
    updateGeometry();
    layoutTabs();
  });
  density_ = watch->density();
}

NavTab* NavBar::tab(int tabNumber) const {
  for (NavTab* t : tabWidgets_)
    if (t->tab() == tabNumber) return t;
  return nullptr;
}

void NavBar::setState(int activeIndex, const QList<int>& tabs, int chatsUnread, int smsUnread) {
  if (chatsUnread > chatsUnread_) ++chatsBump_;
  if (smsUnread > smsUnread_) ++smsBump_;
  chatsUnread_ = chatsUnread;
  smsUnread_ = smsUnread;
  if (tabs != tabs_) {
    qDeleteAll(tabWidgets_);
    tabWidgets_.clear();
    tabs_ = tabs;
    for (int t : tabs_) {
      auto* widget = new NavTab(t, [this](int tapped) { this->tapped(tapped); }, this);
      widget->show();
      tabWidgets_ << widget;
    }
    layoutTabs();
  }
  activeIndex_ = activeIndex;
  for (NavTab* t : tabWidgets_) {
    t->setSelected(t->tab() == activeIndex_);
    if (t->tab() == tabs::chats) t->setBadge(chatsUnread_, chatsBump_);
    if (t->tab() == tabs::messages) t->setBadge(smsUnread_, smsBump_);
  }
  moveIndicator(true);
}

void NavBar::tapped(int tab) {
  if (tab != activeIndex_) {
    activeIndex_ = tab;
    for (NavTab* t : tabWidgets_) t->setSelected(t->tab() == activeIndex_);
    moveIndicator(true);
  }
  if (onTap_) onTap_(tab);
}

QMargins NavBar::outerMargins() const {
  return density_.compact ? QMargins(8, 4, 8, 6) : QMargins(12, 6, 12, 10);
}

QRect NavBar::barRect() const {
  const QRect inside = rect().marginsRemoved(outerMargins());
  const int w = std::min(inside.width(), kMaxWidth);
  return {inside.left() + (inside.width() - w) / 2, inside.top(), w, navBarHeight(density_)};
}

QSize NavBar::sizeHint() const {
  const QMargins m = outerMargins();
  return {kMaxWidth + m.left() + m.right(), navBarHeight(density_) + m.top() + m.bottom()};
}

QSize NavBar::minimumSizeHint() const { return {0, sizeHint().height()}; }

QRectF NavBar::indicatorTarget() const {
  const QRect bar = barRect();
  const double innerWidth = bar.width() - 2 * metrics_.horizontalPadding;
  const double innerHeight = bar.height() - 2 * metrics_.verticalPadding;
  const int n = std::max<int>(1, static_cast<int>(tabs_.size()));
  const int index = std::clamp(static_cast<int>(tabs_.indexOf(activeIndex_)), 0, n - 1);
  const double slot = innerWidth / n;
  return {bar.left() + metrics_.horizontalPadding + index * slot + metrics_.indicatorInset,
          bar.top() + metrics_.verticalPadding, slot - 2 * metrics_.indicatorInset, innerHeight};
}

void NavBar::layoutTabs() {
  const QRect bar = barRect();
  metrics_ = NavMetrics::fromSize(bar.height(), bar.width());
  const double innerWidth = bar.width() - 2 * metrics_.horizontalPadding;
  const double innerHeight = bar.height() - 2 * metrics_.verticalPadding;
  const int n = static_cast<int>(tabWidgets_.size());
  for (int i = 0; i < n; ++i) {
    const double slot = innerWidth / n;
    // Edges rounded once, so neighbouring slots share an edge and never overlap.
    const int left = qRound(bar.left() + metrics_.horizontalPadding + i * slot);
    const int right = qRound(bar.left() + metrics_.horizontalPadding + (i + 1) * slot);
    tabWidgets_[i]->setGeometry(left, qRound(bar.top() + metrics_.verticalPadding), right - left, qRound(innerHeight));
    tabWidgets_[i]->setMetrics(metrics_);
  }
  moveIndicator(false);
}

void NavBar::moveIndicator(bool animated) {
  const QRectF target = indicatorTarget();
  if (indicatorAnimation_) indicatorAnimation_->stop();
  const int ms = motion::duration(160);
  if (!animated || ms <= 0 || indicator_.isNull()) {
    indicator_ = target;
    update();
    return;
  }
  auto* animation = new QVariantAnimation(this);
  animation->setStartValue(indicator_);
  animation->setEndValue(target);
  animation->setDuration(ms);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    indicator_ = v.toRectF();
    update();
  });
  indicatorAnimation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void NavBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF bar = barRect();
  const double radius = bar.height() / 2.6;
  // A soft shadow under the raised strip.
  p.setPen(Qt::NoPen);
  for (int i = 3; i >= 1; --i) {
    p.setBrush(QColor(0, 0, 0, 22));
    p.drawRoundedRect(bar.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
  }
  p.setBrush(palette::surface());
  p.setPen(QPen(palette::withOpacity(Qt::white, 0.06), 1));
  p.drawRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  if (!tabs_.isEmpty()) {
    p.setPen(Qt::NoPen);
    p.setBrush(palette::withOpacity(palette::accent(), 0.22));
    p.drawRoundedRect(indicator_, radius - 4, radius - 4);
  }
}

void NavBar::resizeEvent(QResizeEvent*) { layoutTabs(); }

}  // namespace tolvane

/*
 * Paints one tab of the bottom bar by hand: icon, label, hover tint and unread badge. Selection,
 * hover, press and badge changes store the new state and start short animations, which write their
 * current value into a member and ask for a repaint. paintEvent then turns those values and the
 * metrics into opacities, scales and positions. A tap is reported when the left button is released
 * inside the tab.
 */
#include "presentation/screens/nav/nav_tab.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QVariantAnimation>

#include "presentation/navigation/motion.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"

namespace tolvane {
namespace {

QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

}  // namespace

NavTab::NavTab(int tab, std::function<void(int)> onTap, QWidget* parent)
    : QWidget(parent), tab_(tab), onTap_(std::move(onTap)) {
  const NavTabLook look = navTabLook(tab);
  label_ = look.label;
  iconName_ = look.iconName;
  setObjectName(QStringLiteral("NavTab_") + QString::number(tab));
  setAccessibleName(label_);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

// Runs *target from one value to another. It is written through a raw pointer, so it must be a
// member of this tab, which also owns the animation. With a duration of zero the end value is set
// at once and null is returned. A started animation deletes itself once stopped.
QVariantAnimation* NavTab::animate(double from, double to, int ms, const QEasingCurve& curve, double* target) {
  auto* animation = new QVariantAnimation(this);
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setDuration(std::max(1, motion::duration(ms)));
  animation->setEasingCurve(curve);
  connect(animation, &QVariantAnimation::valueChanged, this, [this, target](const QVariant& v) {
    *target = v.toDouble();
    update();
  });
  if (motion::duration(ms) <= 0) {
    *target = to;
    update();
    animation->deleteLater();
    return nullptr;
  }
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  return animation;
}

void NavTab::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
  // Two running animations would both write select_, so the old one stops first. The new one
  // starts from the current value: deselecting at 0.6 runs from 0.6 to 0 without a jump.
  if (selectAnimation_) selectAnimation_->stop();
  selectAnimation_ = animate(select_, selected ? 1.0 : 0.0, 140, QEasingCurve::OutCubic, &select_);
}

void NavTab::setBadge(int count, int bump) {
  const bool wasShown = badgeCount_ > 0;
  const bool shown = count > 0;
  const bool bumped = bump != bump_;
  badgeCount_ = count;
  bump_ = bump;
  // The opacity moves only when the count crosses zero. Going from 2 to 3 with the same bump just
  // repaints, with a new bump it also pops, and from 0 to 1 the badge both appears and pops.
  if (shown != wasShown) {
    if (badgeAnimation_) badgeAnimation_->stop();
    badgeAnimation_ = animate(badgeOpacity_, shown ? 1.0 : 0.0, 240,
                              shown ? QEasingCurve::OutBack : QEasingCurve::InCubic, &badgeOpacity_);
  }
  if (shown && (bumped || !wasShown)) {
    if (popAnimation_) popAnimation_->stop();
    popAnimation_ = animate(1.18, 1.0, 420, QEasingCurve::OutElastic, &popScale_);
  }
  update();
}

void NavTab::setMetrics(const NavMetrics& metrics) {
  metrics_ = metrics;
  update();
}

QString NavTab::badgeText() const { return badgeCount_ > 0 ? navBadgeText(badgeCount_) : QString(); }

QPixmap NavTab::tinted(const QString& variant, int size, const QColor& color) const {
  const qreal dpr = devicePixelRatioF();
  // The pixmap is sized in device pixels: size 20 at ratio 1.5 gives 30 by 30, so the icon stays
  // sharp.
  QPixmap pm(QSize(size, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QSvgRenderer svg(QStringLiteral(":/assets/icons/nav/%1_%2.svg").arg(iconName_, variant));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  svg.render(&p, QRectF(0, 0, size, size));
  // SourceIn keeps the icon's alpha and replaces its colours with the given one.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(QRectF(0, 0, size, size), color);
  return pm;
}

void NavTab::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPointF centre = QRectF(rect()).center();
  p.translate(centre);
  p.scale(scale_, scale_);
  p.translate(-centre);

  if (hover_ > 0 && !selected_) {
    p.setPen(Qt::NoPen);
    p.setBrush(palette::withOpacity(Qt::white, 0.06 * hover_));
    p.drawRoundedRect(QRectF(rect()).adjusted(metrics_.indicatorInset, 0, -metrics_.indicatorInset, 0), 14, 14);
  }

  const double iconSize = metrics_.iconSize;
  QFont font = themeFont(metrics_.labelSize, selected_ ? 700 : 500);
  const QFontMetricsF fm(font);
  const double labelHeight = fm.height();
  const double contentHeight = iconSize + metrics_.iconLabelGap + labelHeight;
  const double top = (height() - contentHeight) / 2;
  const QRectF iconBox(centre.x() - iconSize / 2, top, iconSize, iconSize);

  // Icon: from muted and outlined to white and filled.
  const QColor color = mix(palette::muted(), Qt::white, select_);
  const double iconScale = 1 + (metrics_.selectedIconScale - 1) * select_;
  p.save();
  p.translate(iconBox.center());
  p.scale(iconScale, iconScale);
  p.translate(-iconBox.center());
  const int px = qRound(iconSize);
  // Both variants are drawn during the change: at select_ 0.25 the outlined icon has opacity 0.75
  // and the filled one 0.25.
  if (select_ < 1) {
    p.setOpacity(1 - select_);
    p.drawPixmap(iconBox, tinted(QStringLiteral("outlined"), px, color), QRectF());
  }
  if (select_ > 0) {
    p.setOpacity(select_);
    p.drawPixmap(iconBox, tinted(QStringLiteral("filled"), px, color), QRectF());
  }
  p.restore();

  // Label: one line, shrunk to fit the slot.
  const double available = width() - 4;
  double labelWidth = fm.horizontalAdvance(label_);
  if (labelWidth > available && labelWidth > 0) {
    // The size is cut to a whole number: 9 with 56 available and 70 needed gives 7.2, so 7. The
    // lower bound keeps the pixel size valid.
    font.setPixelSize(std::max(1, int(metrics_.labelSize * available / labelWidth)));
  }
  p.setFont(font);
  p.setPen(selected_ ? QColor(Qt::white) : palette::muted());
  p.drawText(QRectF(2, iconBox.bottom() + metrics_.iconLabelGap, available, labelHeight), Qt::AlignCenter, label_);

  // Badge over the icon's top right corner; it may stick out of the icon box.
  if (badgeOpacity_ > 0 && badgeCount_ > 0) {
    const QString text = navBadgeText(badgeCount_);
    const QFont badgeFont = themeFont(9, 700);
    const QFontMetricsF bm(badgeFont);
    const double h = 16;
    const double w = std::max(h, bm.horizontalAdvance(text) + 8);
    // badgeRight is negative, so subtracting it moves the edge outwards: -11 puts it 11 beyond the
    // icon. Longer text then grows the pill to the left.
    const double right = iconBox.right() - metrics_.badgeRight;
    QRectF pill(right - w, iconBox.top() + metrics_.badgeTop, w, h);
    // OutBack runs past 1 while the badge appears, so the opacity is capped here and for the
    // painter. At opacity 0.5 and popScale_ 1 the badge has scale 0.8.
    const double s = popScale_ * (0.6 + 0.4 * std::min(1.0, badgeOpacity_));
    p.save();
    p.setOpacity(std::clamp(badgeOpacity_, 0.0, 1.0));
    p.translate(pill.center());
    p.scale(s, s);
    p.translate(-pill.center());
    p.setPen(Qt::NoPen);
    p.setBrush(palette::accent());
    p.drawRoundedRect(pill, h / 2, h / 2);
    p.setPen(Qt::white);
    p.setFont(badgeFont);
    p.drawText(pill, Qt::AlignCenter, text);
    p.restore();
  }
}

void NavTab::enterEvent(QEnterEvent*) {
  hovered_ = true;
  if (hoverAnimation_) hoverAnimation_->stop();
  hoverAnimation_ = animate(hover_, 1.0, 140, QEasingCurve::OutCubic, &hover_);
}

void NavTab::leaveEvent(QEvent*) {
  hovered_ = false;
  if (hoverAnimation_) hoverAnimation_->stop();
  hoverAnimation_ = animate(hover_, 0.0, 140, QEasingCurve::OutCubic, &hover_);
}

void NavTab::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  if (scaleAnimation_) scaleAnimation_->stop();
  scaleAnimation_ = animate(scale_, 0.92, 100, QEasingCurve::OutCubic, &scale_);
}

void NavTab::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = false;
  if (scaleAnimation_) scaleAnimation_->stop();
  scaleAnimation_ = animate(scale_, 1.0, 100, QEasingCurve::OutCubic, &scale_);
  // A release outside the tab cancels the tap. The callback comes last, so this handler touches no
  // member after it has run.
  if (rect().contains(event->position().toPoint()) && onTap_) onTap_(tab_);
}

}  // namespace tolvane

/*
 * Lays out the tab buttons inside a scroll area without visible scroll bars and moves the selected
 * one towards the middle. New labels replace the whole set of buttons through rebuild, while a new
 * index only restyles the existing ones. Both then queue scrollToCurrentTab for the next turn of
 * the event loop, because it needs the geometry the layout has yet to work out.
 */
#include "presentation/widgets/custom_tabbar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "presentation/navigation/motion.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"

namespace tolvane {

CustomTabbar::CustomTabbar(QStringList labels, int currentIndex, std::function<void(int)> onTap, int height,
                           int verticalPadding, QWidget* parent)
    : QWidget(parent),
      labels_(std::move(labels)),
      current_(currentIndex),
      onTap_(std::move(onTap)),
      scroll_(new QScrollArea(this)),
      strip_(new QWidget),
      row_(new QHBoxLayout(strip_)) {
  // Comes before rebuild, as do the row's margins below, because restyle works out the pill radius
  // from both.
  setFixedHeight(height);
  auto* outer = new QHBoxLayout(this);
  // The 1-pixel bottom margin leaves the line drawn by paintEvent uncovered.
  outer->setContentsMargins(0, 0, 0, 1);
  outer->addWidget(scroll_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  // Takes ownership of the strip and switches its background fill on, so the fill can only be
  // turned off after this call.
  scroll_->setWidget(strip_);
  // The scroll area makes its widget and viewport fill their background, which marks them opaque: the page
  // beneath then skips the band while the theme's transparent brush fills nothing, and the band shows
  // whatever pixels were there before.
  strip_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  row_->setContentsMargins(12, verticalPadding, 12, verticalPadding);
  row_->setSpacing(8);
  rebuild();
}

QPushButton* CustomTabbar::tab(int index) const {
  return index >= 0 && index < tabs_.size() ? tabs_[index] : nullptr;
}

void CustomTabbar::setLabels(const QStringList& labels) {
  if (labels == labels_) return;
  labels_ = labels;
  rebuild();
}

// The index is not checked. One outside the labels leaves no pill highlighted, and
// scrollToCurrentTab returns because tab() answers null.
void CustomTabbar::setCurrentIndex(int index) {
  if (index == current_) return;
  current_ = index;
  restyle();
  QTimer::singleShot(0, this, [this] { scrollToCurrentTab(); });
}

void CustomTabbar::rebuild() {
  // Deletion is deferred because a tap handler may call setLabels while the clicked button is
  // still emitting its signal. The loop below deletes only the layout's items, including the old
  // stretch, not the buttons.
  for (QPushButton* b : tabs_) b->deleteLater();
  tabs_.clear();
  while (row_->count() > 0) delete row_->takeAt(0);
  for (int i = 0; i < labels_.size(); ++i) {
    auto* button = new QPushButton(labels_[i], strip_);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(button, &QPushButton::clicked, this, [this, i] {
      if (onTap_) onTap_(i);
    });
    tabs_.append(button);
    row_->addWidget(button);
  }
  // Takes up the spare width, so a few tabs stay packed at the left.
  row_->addStretch(1);
  restyle();
  QTimer::singleShot(0, this, [this] { scrollToCurrentTab(); });
}

void CustomTabbar::restyle() {
  // A radius above half the pill's height makes the style sheet drop the pill's background altogether.
  const int pillHeight = height() - 1 - row_->contentsMargins().top() - row_->contentsMargins().bottom();
  // With the default height 52 and padding 8 the pill is 52 - 1 - 16 = 35 high and the radius 17;
  // taller pills stop at 18.
  const int radius = std::clamp(pillHeight / 2, 0, 18);
  for (int i = 0; i < tabs_.size(); ++i) {
    const bool selected = i == current_;
    tabs_[i]->setFont(themeFont(13, selected ? 700 : 500));
    tabs_[i]->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: %4px; padding: 0 16px; background: %1; color: %2; }"
                       "QPushButton:hover { background: %3; }")
            .arg(selected ? palette::accent().name() : palette::surface().name(),
                 selected ? QStringLiteral("white") : palette::muted().name(),
                 selected ? palette::accent().lighter(108).name() : palette::raisedSurface().name())
            .arg(radius));
  }
}

void CustomTabbar::scrollToCurrentTab() {
  if (!isVisible() || tabs_.size() <= 3) return;
  QPushButton* selected = tab(current_);
  if (!selected || selected->width() <= 0) return;
  QScrollBar* bar = scroll_->horizontalScrollBar();
  const int centre = selected->x() + selected->width() / 2;
  // A tab at x = 400, 80 wide, has its centre at 440; in a 300 wide viewport that asks for 290,
  // which is cut to 240 if the strip is 540 wide. Tabs near the start are held at the minimum in
  // the same way.
  scrollTarget_ = std::clamp(centre - scroll_->viewport()->width() / 2, bar->minimum(), bar->maximum());
  if (!motion::enabled()) return bar->setValue(scrollTarget_);
  // No start value is set, so the animation begins from wherever the bar is now. It deletes itself
  // when it stops.
  auto* animation = new QPropertyAnimation(bar, "value", this);
  animation->setDuration(250);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setEndValue(scrollTarget_);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CustomTabbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette::withOpacity(palette::white(), 0.08));
  p.drawLine(0, height() - 1, width(), height() - 1);
}

}  // namespace tolvane

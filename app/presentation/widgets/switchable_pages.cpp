/*
 * Keeps a stack with one empty holder per page and fills a holder from the builder the first time
 * it is shown. The owner moves the page with setCurrentIndex, which reports nothing; wheel and
 * drag gestures go through userSwipedTo, which reports the new index. Both set onScreen_ before
 * calling showPage.
 */
#include "presentation/widgets/switchable_pages.h"

#include <QMouseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace tolvane {

SwitchablePages::SwitchablePages(std::function<QWidget*(int)> itemBuilder, int itemCount, int currentIndex,
                                 std::function<void(int)> onPageChanged, QWidget* parent)
    : QWidget(parent),
      build_(std::move(itemBuilder)),
      count_(itemCount),
      current_(currentIndex),
      onScreen_(currentIndex),
      onPageChanged_(std::move(onPageChanged)),
      stack_(new QStackedWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack_);
  for (int i = 0; i < count_; ++i) {
    auto* holder = new QWidget(stack_);
    new QVBoxLayout(holder);
    holder->layout()->setContentsMargins(0, 0, 0, 0);
    pages_.append(holder);
    stack_->addWidget(holder);
  }
  showPage(onScreen_);
}

void SwitchablePages::showPage(int index) {
  if (index < 0 || index >= count_) return;
  QWidget* holder = pages_[index];
  // An empty layout marks a page not built yet, so a builder that returned null is asked again on
  // the next show.
  if (holder->layout()->count() == 0 && build_) {
    if (QWidget* page = build_(index)) holder->layout()->addWidget(page);
  }
  stack_->setCurrentWidget(holder);
}

void SwitchablePages::setCurrentIndex(int index) {
  const int previous = current_;
  current_ = index;
  // If the owner echoes 1 after a swipe from 0 to 1, onScreen_ is already 1 and nothing moves.
  if (index == previous || index == onScreen_) return;
  onScreen_ = index;
  showPage(index);
}

void SwitchablePages::userSwipedTo(int index) {
  if (index < 0 || index >= count_ || index == onScreen_) return;
  onScreen_ = index;
  showPage(index);
  if (onPageChanged_) onPageChanged_(index);
}

void SwitchablePages::wheelEvent(QWheelEvent* event) {
  const int dx = event->angleDelta().x();
  if (dx == 0) return event->ignore();
  wheelAccumulator_ += dx;
  // Small touchpad steps add up to one notch of 120; clearing the total makes one large event turn
  // a single page.
  if (std::abs(wheelAccumulator_) >= 120) {
    userSwipedTo(onScreen_ + (wheelAccumulator_ < 0 ? 1 : -1));
    wheelAccumulator_ = 0;
  }
  event->accept();
}

void SwitchablePages::mousePressEvent(QMouseEvent* event) {
  dragFrom_ = event->position().x();
}

void SwitchablePages::mouseReleaseEvent(QMouseEvent* event) {
  if (dragFrom_ < 0) return;
  const double dx = event->position().x() - dragFrom_;
  dragFrom_ = -1;
  // On a 400 px wide area a drag must pass 100 px; leftwards means the next page.
  if (std::abs(dx) > width() / 4.0) userSwipedTo(onScreen_ + (dx < 0 ? 1 : -1));
}

}  // namespace tolvane

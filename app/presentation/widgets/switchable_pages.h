#pragma once

#include <QWidget>
#include <functional>

class QStackedWidget;

namespace tolvane {

// A page area kept in step with a tab strip: the user swipes (horizontal wheel or a mouse drag) to a
// neighbouring page and `onPageChanged` reports it once; the owner moves it with `setCurrentIndex`, which
// is not reported back. Pages are built on first show and kept.
class SwitchablePages : public QWidget {
  Q_OBJECT
 public:
  SwitchablePages(std::function<QWidget*(int)> itemBuilder, int itemCount, int currentIndex,
                  std::function<void(int)> onPageChanged, QWidget* parent = nullptr);

  // The caller's current index; moves the page on screen when it differs from it.
  void setCurrentIndex(int index);
  int pageOnScreen() const { return onScreen_; }
  // What a user swipe to page `index` does (also called by the wheel and drag handlers).
  void userSwipedTo(int index);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void showPage(int index);
  std::function<QWidget*(int)> build_;
  int count_;
  int current_;
  int onScreen_;
  std::function<void(int)> onPageChanged_;
  QStackedWidget* stack_;
  QList<QWidget*> pages_;
  double dragFrom_ = -1;
  int wheelAccumulator_ = 0;
};

}  // namespace tolvane

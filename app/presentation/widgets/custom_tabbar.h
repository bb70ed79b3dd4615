#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QScrollArea;
class QPushButton;

namespace tolvane {

// A horizontal strip of pill-shaped tabs. It never changes the selection itself: a click calls `onTap` and
// the owner passes the new index back with `setCurrentIndex`. With more than 3 tabs the selected one is
// brought to the middle of the strip after a change.
class CustomTabbar : public QWidget {
  Q_OBJECT
 public:
  CustomTabbar(QStringList labels, int currentIndex, std::function<void(int)> onTap, int height = 52,
               int verticalPadding = 8, QWidget* parent = nullptr);

  void setCurrentIndex(int index);
  void setLabels(const QStringList& labels);
  int currentIndex() const { return current_; }
  QPushButton* tab(int index) const;
  // The horizontal scroll position the strip aims for (for tests of the centring).
  int scrollTarget() const { return scrollTarget_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();
  void restyle();
  void scrollToCurrentTab();
  QStringList labels_;
  int current_;
  std::function<void(int)> onTap_;
  QScrollArea* scroll_;
  QWidget* strip_;
  QHBoxLayout* row_;
  QList<QPushButton*> tabs_;
  int scrollTarget_ = 0;
};

}  // namespace tolvane

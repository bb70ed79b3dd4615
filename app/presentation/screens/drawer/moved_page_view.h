#pragma once

#include <QPixmap>
#include <QWidget>

namespace tolvane {

// The page as the drawer moves it: a picture of the page moved, shrunk, rounded, blurred and shadowed by the
// drawer's progress t (0 < t ≤ 1), drawn over the drawer. A picture rather than the page under a graphics
// effect: Qt paints nothing of a lower sibling where the page's opaque children stand, wherever the effect has
// moved them to, so the drawer kept strips of the page's earlier frames.
class MovedPageView : public QWidget {
  Q_OBJECT
 public:
  explicit MovedPageView(QWidget* parent = nullptr);
  // Draws `page` (a picture of the whole page) at progress `t`.
  void showPage(QPixmap page, double t);
  // Lets the picture go (the drawer is closed).
  void clear();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap page_;
  double t_ = 0;
};

}  // namespace tolvane

#pragma once

// A page with a drawer behind it. Opening the drawer slides the page to the right, shrinks, rounds, blurs
// and shadows it, and uncovers the drawer; while open, a tap on the moved page closes the drawer and
// reaches nothing of the page.

#include <QRectF>
#include <QWidget>

class QVariantAnimation;

namespace tolvane {

class MovedPageView;

class AnimatedDrawerScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDurationMs = 250;

  // Takes ownership of both views.
  AnimatedDrawerScreen(QWidget* page, QWidget* drawer, QWidget* parent = nullptr);

  // Replaces the drawer's content (the old one is deleted).
  void setDrawer(QWidget* drawer);
  void toggleDrawer();

  bool isOpen() const { return open_; }
  // The animation's value: 0 closed, 1 open.
  double progress() const { return t_; }
  QWidget* page() const { return page_; }
  QWidget* drawerView() const { return drawer_; }
  // Where the page is drawn at `t` inside an area of `size`: moved right by 330 t and scaled by 1 − 0.05 t
  // about the middle of its left edge.
  static QRectF movedPageRect(double t, QSizeF size);
  // Draws the frame at `t` without opening or closing (what every animation step does; benchmarks and
  // screenshots use it to hold a frame).
  void showFrame(double t);

 Q_SIGNALS:
  void progressChanged(double t);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Bottom to top: the page, a curtain of the background that hides it while it is moved, the drawer, the
  // moved page's picture, and the catcher of taps on it.
  void restack();

  QWidget* drawer_;
  QWidget* page_;
  QWidget* curtain_;
  MovedPageView* moved_;
  QWidget* catcher_;
  QVariantAnimation* animation_;
  bool open_ = false;
  double t_ = 0;
};

}  // namespace tolvane

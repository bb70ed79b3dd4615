// What the window itself holds (its backing store, as the offscreen platform hands it back) while the drawer
// slides open: left of the moved page it is the drawer on every frame, never a strip of the page left behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "presentation/screens/drawer/animated_drawer_screen.h"

namespace {

using namespace tolvane;

QWidget* solid(QColor colour) {
  auto* widget = new QWidget;
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  return widget;
}

// The pixels of `image` inside `area` that are not `colour`.
int otherThan(const QImage& image, QRect area, QRgb colour) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF);
  return count;
}

TEST(DrawerScreen, EveryFrameOfTheSlideShowsTheDrawerLeftOfTheMovedPage) {
  QWidget window;
  window.resize(900, 600);
  // A page whose content is opaque children, as every real page's lists and bars are.
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(solid(QColor(0xC0, 0x20, 0x20)));
  column->addWidget(solid(QColor(0x20, 0x20, 0xC0)));
  constexpr QRgb kDrawer = 0x20C020;
  auto* screen = new AnimatedDrawerScreen(page, solid(QColor::fromRgb(kDrawer)), &window);
  screen->setGeometry(window.rect());
  window.show();
  QApplication::processEvents();

  QScreen* display = QGuiApplication::primaryScreen();
  const auto shownNow = [&] {
    QApplication::processEvents();
    QApplication::processEvents();
    return display->grabWindow(window.windowHandle()->winId()).toImage();
  };
  for (int frame = 1; frame <= 16; ++frame) {
    const double t = frame / 16.0;
    screen->showFrame(t);
    // The layers shown on the first frame are drawn on the pass after the one that shows them (in the program
    // the next frame is 16 ms later).
    const QImage shown = shownNow();
    ASSERT_FALSE(shown.isNull());
    // Up to the moved page's shadow, which reaches 12 px out from its left edge.
    const int uncovered = qFloor(AnimatedDrawerScreen::movedPageRect(t, QSizeF(window.size())).left()) - 14;
    if (uncovered <= 0) continue;
    EXPECT_EQ(otherThan(shown, QRect(0, 0, uncovered, window.height()), kDrawer), 0) << "at t = " << t;
  }

  // The page changes while the drawer is open (a tap in the drawer opened another page): the closing slide
  // shows it as it is now, and the closed screen shows the page itself where it stands.
  QWidget* lower = page->layout()->itemAt(1)->widget();
  QPalette changed = lower->palette();
  changed.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0x20));
  lower->setPalette(changed);
  screen->showFrame(0.5);
  const QRectF halfway = AnimatedDrawerScreen::movedPageRect(0.5, QSizeF(window.size()));
  const QImage closing = shownNow();
  // Drawn blurred and shrunk: its middle keeps the colour within a few steps.
  const QRgb seen = closing.pixel(halfway.toRect().center() + QPoint(0, qRound(halfway.height() / 4)));
  EXPECT_NEAR(qRed(seen), 0xC0, 8);
  EXPECT_NEAR(qGreen(seen), 0xC0, 8);
  EXPECT_NEAR(qBlue(seen), 0x20, 8);
  screen->showFrame(0);
  const QImage closed = shownNow();
  EXPECT_EQ(otherThan(closed, QRect(0, 0, 40, 40), 0xC02020), 0);
  EXPECT_EQ(otherThan(closed, QRect(0, window.height() - 40, 40, 40), 0xC0C020), 0);
}

}  // namespace

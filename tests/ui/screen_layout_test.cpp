// Every built screen, in every state the tour shows, at the main window's default and minimum sizes: the
// screen fits the window, no text is clipped, no controls overlap and none is cut off.

#include <gtest/gtest.h>

#include <QWidget>

#include "layout_check.h"
#include "presentation/screens/nav/tab_placeholder.h"
#include "screen_tour.h"

inline void PrintTo(const QSize& size, std::ostream* os) {
  *os << size.width() << "x" << size.height();
}

namespace tolvane::test {
namespace {

class ScreenLayout : public ::testing::TestWithParam<QSize> {};

TEST_P(ScreenLayout, NoClippedTextNoOverlapNothingCutOff) {
  const QSize size = GetParam();
  QStringList stops;
  tourScreens(size, [&](const QString& stop, QWidget& window) {
    stops << stop;
    EXPECT_EQ(window.size(), size) << stop.toStdString() << ": the screen needs a larger window";
    const QStringList faults = layoutFaults(window);
    EXPECT_TRUE(faults.isEmpty()) << stop.toStdString() << ":\n  " << faults.join("\n  ").toStdString();
  });
  EXPECT_GE(stops.size(), 15) << stops.join(", ").toStdString();
}

// The tour draws the shell as the program composes it: the tabs the program builds are drawn, not the
// placeholder a shell without its seams falls back to.
TEST(ScreenTour, DrawsTheBuiltTabsOfTheShell) {
  QStringList drawn;
  tourScreens(kDefaultWindowSize, [&](const QString& stop, QWidget& window) {
    if (!stop.endsWith(QStringLiteral("shell_home")) && !stop.endsWith(QStringLiteral("shell_dialer"))) return;
    bool placeholder = false;
    for (const TabPlaceholder* p : window.findChildren<TabPlaceholder*>()) placeholder |= p->isVisible();
    EXPECT_FALSE(placeholder) << stop.toStdString();
    drawn << stop;
  });
  EXPECT_EQ(drawn.size(), 2) << drawn.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, ScreenLayout, ::testing::Values(kDefaultWindowSize, kMinimumWindowSize),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                           return "W" + std::to_string(info.param.width()) + "xH" + std::to_string(info.param.height());
                         });

}  // namespace
}  // namespace tolvane::test

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <cmath>

#include "presentation/theme/app_theme.h"
#include "presentation/theme/density.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"

using namespace tolvane;

TEST(DensityTest, WindowHeightsFallIntoTheirClasses) {
  struct Case {
    double windowHeight;
    bool compact, tight;
  };
  const Case cases[] = {
      {659, true, true},    // 519 available
      {660, true, false},   // 520
      {759, true, false},   // 619
      {760, false, false},  // 620
      {300, true, true},   {1200, false, false},
  };
  for (const Case& c : cases) {
    const DesktopDensity d = DesktopDensity::fromWindowHeight(c.windowHeight);
    EXPECT_EQ(d.compact, c.compact) << c.windowHeight;
    EXPECT_EQ(d.tight, c.tight) << c.windowHeight;
  }
  EXPECT_EQ(DesktopDensity::fromHeight(std::nan("")), DesktopDensity{});
}

// A screen is built before the shell places it in the window: it takes the class of the window it will show
// in, not the class of the 640 x 480 window Qt makes of a widget on its own (which would rebuild it on show).
TEST(DensityTest, AScreenNotYetPlacedTakesTheClassOfTheActiveWindow) {
  QWidget unplaced;
  EXPECT_EQ(DesktopDensity::fromWidget(&unplaced), DesktopDensity{}) << "no window to go by: the normal class";
  QWidget main;
  main.resize(1100, 860);
  main.show();
  QApplication::setActiveWindow(&main);
  EXPECT_EQ(DesktopDensity::fromWidget(&unplaced), DesktopDensity{});
  main.resize(1100, 700);
  EXPECT_EQ(DesktopDensity::fromWidget(&unplaced), DesktopDensity::fromWindowHeight(700));
  QWidget placed(&main);
  EXPECT_EQ(DesktopDensity::fromWidget(&placed), DesktopDensity::fromWindowHeight(700));
  QWidget sized;
  sized.resize(400, 500);
  EXPECT_EQ(DesktopDensity::fromWidget(&sized), DesktopDensity::fromWindowHeight(500)) << "sized on purpose";
  QApplication::setActiveWindow(nullptr);
}

TEST(DensityTest, ListPaddingDependsOnCompactOnly) {
  EXPECT_EQ(DesktopDensity::fromHeight(500).listPadding(), DesktopDensity::fromHeight(600).listPadding());
  EXPECT_EQ(DesktopDensity::fromHeight(600).listPadding(), QMargins(16, 8, 16, 16));
  EXPECT_EQ(DesktopDensity::fromHeight(700).listPadding(), QMargins(16, 12, 16, 24));
}

TEST(FieldDecorationTest, DisabledDarkFieldOnlyDimsItsFill) {
  const FieldDecoration on = darkFilledInput("Name", {}, true);
  const FieldDecoration off = darkFilledInput("Name", {}, false);
  EXPECT_EQ(on.border, off.border);
  EXPECT_EQ(on.focusedBorder, off.focusedBorder);
  EXPECT_EQ(on.errorBorder, off.errorBorder);
  EXPECT_EQ(on.fill, palette::background());
  EXPECT_EQ(off.fill.alpha(), qRound(0.55 * 255));
  EXPECT_EQ(off.fill.rgb(), on.fill.rgb());
}

TEST(FieldDecorationTest, LightFieldsAreHairlinesUntilFocused) {
  const FieldDecoration d = inputDecorationTheme();
  EXPECT_EQ(d.border.width, 0);
  EXPECT_EQ(d.errorBorder.width, 0);
  EXPECT_EQ(d.focusedBorder.width, 1.5);
  EXPECT_EQ(d.focusedErrorBorder.color, palette::argb(0xFFFF5D5D));
  EXPECT_EQ(d.errorBorder.color, palette::argb(0xFFDE0000));
  EXPECT_EQ(inputBorder(false).color, palette::blueGrey100());
}

TEST(PaletteTest, OpacityIsClampedAndRounded) {
  EXPECT_EQ(palette::withOpacity(Qt::white, 0.2).alpha(), 51);
  EXPECT_EQ(palette::withOpacity(Qt::white, -1).alpha(), 0);
  EXPECT_EQ(palette::withOpacity(Qt::white, 3).alpha(), 255);
}

namespace {

// A set check box carries a white tick on its accent fill, so that set and unset differ by more than colour.
TEST(AppThemeTest, ASetCheckBoxShowsATick) {
  QWidget host;
  host.setStyleSheet(QString::fromLatin1(tolvane::AppTheme::styleSheet()));
  auto* box = new QCheckBox(&host);
  box->resize(24, 24);
  box->setChecked(true);
  QStyleOptionButton option;
  option.initFrom(box);
  const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
  const QImage image = box->grab().toImage();
  // The middle of the indicator, inside its rounded corners: the accent fill, and the tick across it.
  int white = 0, accent = 0;
  const QRect middle = indicator.adjusted(3, 3, -3, -3);
  for (int y = middle.top(); y <= middle.bottom(); ++y)
    for (int x = middle.left(); x <= middle.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.lightness() > 220) ++white;
      if (c.red() > 180 && c.green() < 110) ++accent;
    }
  EXPECT_GT(accent, 10) << "the fill";
  EXPECT_GT(white, 4) << "the tick";
}

// A check box marked as a switch is a track with its knob: at the left, pale, when off; at the right, white on
// the accent, when on.
TEST(AppThemeTest, ASwitchShowsItsKnobAtTheSideItIsSetTo) {
  QWidget host;
  host.setStyleSheet(QString::fromLatin1(tolvane::AppTheme::styleSheet()));
  auto* box = new QCheckBox(&host);
  box->setProperty("switch", true);
  box->resize(40, 24);
  box->ensurePolished();
  const auto knobAt = [&](bool checked) {
    box->setChecked(checked);
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    EXPECT_EQ(indicator.size(), QSize(34, 18));
    const QImage image = box->grab().toImage();
    const QPoint left = indicator.topLeft() + QPoint(9, 9), right = indicator.topLeft() + QPoint(25, 9);
    return std::pair{image.pixelColor(left), image.pixelColor(right)};
  };
  const auto [offLeft, offRight] = knobAt(false);
  EXPECT_GT(offLeft.lightness(), offRight.lightness()) << "the knob at the left";
  const auto [onLeft, onRight] = knobAt(true);
  EXPECT_GT(onRight.lightness(), 230) << "a white knob at the right";
  EXPECT_GT(onLeft.red(), 180);
  EXPECT_LT(onLeft.green(), 110) << "on the accent";
}

}  // namespace

/*
 * Pins down the signal bars widget in three steps: the clamped level with its colour and tooltip,
 * the geometry of the bars, and the pixels it paints. The last step takes its sample points from
 * the geometry the second one checks, so a wrong barRect() can fail both.
 */
#include "presentation/widgets/network_signal_bars.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace tolvane;

namespace {

TEST(NetworkSignalBarsTest, LevelsClampAndPickTheirColourAndWord) {
  struct Case {
    int bars;
    int shown;
    QRgb colour;
    const char* word;
  };
  // Values outside 0 to 3 are clamped, -2 to 0 and 9 to 3; colorFor() gets the raw number and must
  // clamp on its own.
  const Case cases[] = {{-2, 0, 0xFF7A8194, "Offline"}, {0, 0, 0xFF7A8194, "Offline"}, {1, 1, 0xFFFF5D5D, "Poor"},
                        {2, 2, 0xFFF59E0B, "Medium"},   {3, 3, 0xFF34C85A, "Good"},     {9, 3, 0xFF34C85A, "Good"}};
  for (const Case& c : cases) {
    NetworkSignalBars bars(c.bars);
    EXPECT_EQ(bars.level(), c.shown) << c.bars;
    EXPECT_EQ(NetworkSignalBars::colorFor(c.bars).rgba(), c.colour) << c.bars;
    EXPECT_EQ(bars.toolTip(), c.word) << c.bars;
  }
  NetworkSignalBars labelled(2, 16, "Medium · 212 ms");
  EXPECT_EQ(labelled.toolTip(), "Medium · 212 ms");
}

TEST(NetworkSignalBarsTest, BarsRiseOnTheBottomEdgeWithTwoGaps) {
  const double w = 100, h = 60;
  // Two gaps of 12 leave (100 - 24) / 3 = 25.33 for a bar, so the left edges are 0, 37.33 and
  // 74.67 and the last bar ends at 100.
  const double bar = (w - 2 * 12) / 3;
  const double heights[] = {0.5667, 0.7833, 1.0};
  for (int i = 0; i < 3; ++i) {
    const QRectF r = NetworkSignalBars::barRect(i, w, h);
    EXPECT_NEAR(r.left(), i * (bar + 12), 1e-9) << i;
    EXPECT_NEAR(r.width(), bar, 1e-9) << i;
    EXPECT_NEAR(r.height() / h, heights[i], 1e-3) << i;
    EXPECT_NEAR(r.bottom(), h, 1e-9) << i;
  }
  EXPECT_NEAR(NetworkSignalBars::barRect(2, w, h).right(), w, 1e-9);
}

TEST(NetworkSignalBarsTest, TwoBarsLitAmberTheThirdFaint) {
  NetworkSignalBars bars(2, 48);
  QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  // DrawChildren without DrawWindowBackground keeps the black fill behind the bars, which the
  // faint colour is computed against.
  bars.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  auto centreOf = [&](int i) { return NetworkSignalBars::barRect(i, 48, 48).center().toPoint(); };
  const QColor amber(0xF5, 0x9E, 0x0B);
  for (int i : {0, 1}) EXPECT_EQ(image.pixelColor(centreOf(i)).rgb(), amber.rgb()) << i;
  // White at 22 % over black.
  const QColor faint = image.pixelColor(centreOf(2));
  // 0.22 * 255 is about 56.
  EXPECT_NEAR(faint.red(), 56, 2);
  EXPECT_EQ(faint.red(), faint.blue());
}

}  // namespace

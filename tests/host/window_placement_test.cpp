#include "host/window_placement.h"

#include <gtest/gtest.h>

using namespace tolvane::host;

TEST(WindowPlacement, FitsAndCentresOnTheWorkArea) {
  const struct {
    std::optional<QRect> workArea;
    double dpi;
    WindowPlacement expected;
  } cases[] = {
      {std::nullopt, 96, {{10, 10}, {1100, 860}}},
      {QRect(0, 0, 1280, 680), 96, {{90, 27}, {1100, 625}}},
      {QRect(0, 0, 1920, 1040), 96, {{410, 90}, {1100, 860}}},
      {QRect(0, 0, 3840, 2080), 192, {{410, 90}, {1100, 860}}},
      {QRect(0, 0, 2560, 1400), 144, {{303, 37}, {1100, 858}}},
      {QRect(0, 0, 2560, 1400), 0, {{730, 270}, {1100, 860}}},
      // A work area that does not start at the origin (a taskbar on the left) shifts the window with it.
      {QRect(100, 40, 1920, 1040), 96, {{510, 130}, {1100, 860}}},
      // A tiny work area never gives a zero or negative size.
      {QRect(0, 0, 1, 1), 96, {{0, 0}, {1, 1}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(computeWindowPlacement(c.workArea, c.dpi), c.expected)
        << (c.workArea ? c.workArea->width() : -1) << "x" << (c.workArea ? c.workArea->height() : -1) << "@" << c.dpi;
}

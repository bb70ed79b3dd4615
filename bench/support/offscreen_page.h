#pragma once

// What the page benchmarks share: the program's look offscreen with nothing leaving the machine, and one
// drawn frame of a window.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "core/config/app_config.h"
#include "presentation/navigation/motion.h"
#include "presentation/theme/app_theme.h"

namespace tolvane::bench {

// The backend is a closed local port, so a page's loads fail at once. The program's theme gives the texts
// the fonts they are drawn with (without it, they fall back to whatever font of the family list is installed
// first, a colour-emoji font here, whose glyphs are images).
inline void offline() {
  AppTheme::apply(*qApp);
  AppConfig config;
  config.backendOrigin = QStringLiteral("https://127.0.0.1:9");
  AppConfig::setCurrent(config);
  motion::setEnabled(false);
}

// Lays the window out and draws one frame of it. New rows show on a queued call, and their showing asks
// for the layout again.
inline void frame(QWidget& window) {
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  window.render(&painter);
  benchmark::DoNotOptimize(image.bits());
}

}  // namespace tolvane::bench

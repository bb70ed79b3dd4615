#pragma once

class QApplication;

namespace tolvane {

// The application's one theme, always dark: fonts, palette and the style sheet of the standard widgets.
struct AppTheme {
  static void apply(QApplication& app);
  static const char* styleSheet();
};

}  // namespace tolvane

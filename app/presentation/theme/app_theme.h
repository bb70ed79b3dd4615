#pragma once

class QApplication;

namespace tolvane {

// The application's one theme, always dark: fonts, palette and the style sheet of the standard widgets.
struct AppTheme {
  // Adding the icon font has Qt read the font configuration and list the system's fonts. Added after text has
  // been laid out, it also leaves Qt's font fallback caches to be rebuilt, and those it drops are never freed:
  // it goes in before any text. The program's start-up adds it once the first frame (the splash, which draws
  // no text) is up, so that frame does not wait on it.
  enum class IconFont { WithTheme, AfterFirstFrame };
  static void apply(QApplication& app, IconFont iconFont = IconFont::WithTheme);
  static void addIconFont();
  static const char* styleSheet();
};

}  // namespace tolvane

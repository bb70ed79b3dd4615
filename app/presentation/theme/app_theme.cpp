/*
 * Sets one font, one QPalette and one style sheet on the application object, so standard widgets
 * take the dark look without asking for it. apply does the whole job, except that a caller may
 * hold back the icon font and call addIconFont later. The palette colours what Qt's style draws by
 * itself; the style sheet handles what a palette cannot shape, such as tick images and scroll-bar
 * handles.
 */
#include "presentation/theme/app_theme.h"

#include <QApplication>
#include <QPalette>

#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

namespace tolvane {

void AppTheme::addIconFont() {
  icons::ensureLoaded();
}

void AppTheme::apply(QApplication& app, IconFont iconFont) {
  if (iconFont == IconFont::WithTheme) addIconFont();
  app.setFont(themeFont(14));

  // Starting from the current palette keeps the values of the roles that are not set below.
  QPalette p = app.palette();
  p.setColor(QPalette::Window, palette::background());
  p.setColor(QPalette::WindowText, palette::white());
  p.setColor(QPalette::Base, palette::background());
  p.setColor(QPalette::AlternateBase, palette::surface());
  p.setColor(QPalette::Text, palette::white());
  p.setColor(QPalette::PlaceholderText, palette::muted());
  p.setColor(QPalette::Button, palette::surface());
  p.setColor(QPalette::ButtonText, palette::white());
  p.setColor(QPalette::BrightText, palette::white());
  // An opacity of 0.20 gives alpha 51, a light tint over which selected text stays readable in
  // white.
  p.setColor(QPalette::Highlight, palette::withOpacity(palette::accent(), 0.20));
  p.setColor(QPalette::HighlightedText, palette::white());
  p.setColor(QPalette::Link, palette::accent());
  p.setColor(QPalette::ToolTipBase, palette::raisedSurface());
  p.setColor(QPalette::ToolTipText, palette::white());
  // The calls without a group write to every group, Disabled included, so these two have to follow
  // them or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, palette::muted());
  p.setColor(QPalette::Disabled, QPalette::ButtonText, palette::muted());
  app.setPalette(p);
  app.setStyleSheet(QString::fromLatin1(styleSheet()));
}

// The sheet repeats palette colours as literals, so a change there must be made here too: #20384F
// is raisedSurface, #7A8194 is muted and #D74127 is accent.
const char* AppTheme::styleSheet() {
  // Text buttons are made by makeTextButton. Check boxes: accent with a white tick when set, rounded outline;
  // those with the property "switch" are drawn as switches (a track with its knob at the side it is set to).
  // Scroll bars: the standard bar on every desktop, in the dark surface colours.
  return R"(
QToolTip { color: white; background: #20384F; border: 1px solid rgba(255,255,255,30); padding: 4px 8px; border-radius: 6px; }
QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid #7A8194; border-radius: 6px; background: transparent; }
QCheckBox::indicator:checked { background: #D74127; border-color: #D74127; image: url(:/assets/icons/check.svg); }
QCheckBox[switch="true"]::indicator { width: 34px; height: 18px; border: none; border-radius: 0; background: transparent; image: url(:/assets/icons/switch_off.svg); }
QCheckBox[switch="true"]::indicator:checked { image: url(:/assets/icons/switch_on.svg); }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle { background: rgba(255,255,255,60); border-radius: 3px; min-height: 24px; min-width: 24px; }
QScrollBar::handle:hover { background: rgba(255,255,255,100); }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)";
}

}  // namespace tolvane

/*
 * Describes text fields as plain values and builds the theme's fonts. Nothing is drawn or kept
 * here: each call reads the palette and returns a fresh value for the caller to use or alter.
 */
#include "presentation/theme/field_decoration.h"

#include "presentation/theme/palette.h"

namespace tolvane {

FieldTextStyle inputStyle(QColor color, double size, int weight) {
  return {color, size, weight};
}

// A default QColor is invalid, and that is what selects the blue-grey: inputBorder(false) is a
// blue-grey hairline.
FieldBorder inputBorder(bool emphasised, QColor color) {
  return {color.isValid() ? color : palette::blueGrey100(), emphasised ? 1.5 : 0.0, 12};
}

FieldDecoration inputDecorationTheme() {
  FieldDecoration d;
  d.hintStyle = inputStyle(palette::muted(), 12, 300);
  d.labelStyle = inputStyle(palette::muted(), 12, 400);
  d.errorStyle = inputStyle(palette::error(), 12);
  d.textColor = palette::cardText();
  d.contentPadding = QMargins(16, 12, 12, 12);
  d.fill = palette::white();
  d.border = inputBorder(false);
  d.focusedBorder = inputBorder(true, palette::muted());
  d.errorBorder = inputBorder(false, palette::error());
  d.focusedErrorBorder = inputBorder(true, palette::errorFocused());
  return d;
}

FieldDecoration darkFilledInput(const QString& labelText, const QString& hintText, bool enabled) {
  FieldDecoration d;
  d.labelText = labelText;
  d.hintText = hintText;
  d.labelStyle = inputStyle(palette::muted(), 12, 600);
  d.hintStyle = inputStyle(palette::muted(), 13, 300);
  d.errorStyle = inputStyle(palette::error(), 12);
  d.textColor = palette::white();
  d.contentPadding = QMargins(16, 14, 12, 14);
  // A disabled field lets some of what lies behind it through: 0.55 gives alpha 140.
  d.fill = enabled ? palette::background() : palette::withOpacity(palette::background(), 0.55);
  d.border = {palette::withOpacity(palette::white(), 0.08), 1, 12};
  d.focusedBorder = {palette::withOpacity(palette::accent(), 0.70), 1.5, 12};
  d.errorBorder = {palette::error(), 1, 12};
  d.focusedErrorBorder = {palette::errorFocused(), 1.5, 12};
  return d;
}

QFont themeFont(double size, int weight) {
  // Qt looks through the families in order for each character, so emoji that the first one lacks
  // come from whichever emoji font is installed.
  QFont font(QStringList{QStringLiteral("Inter"), QStringLiteral("Segoe UI Emoji"), QStringLiteral("Apple Color Emoji"),
                         QStringLiteral("Noto Color Emoji")});
  // Qt rejects pixel sizes below 1, hence the floor: 13.5 becomes 14 and 0.3 becomes 1.
  font.setPixelSize(qMax(1, qRound(size)));  // sizes are logical pixels, like every other length
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace tolvane

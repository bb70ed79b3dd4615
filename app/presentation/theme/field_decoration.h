#pragma once

// How a text field is drawn in each of its states. Two families: the light fields of the sign-in cards
// (`inputDecorationTheme`) and the dark rounded fields of the forms inside the application (`darkFilledInput`).

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>

namespace tolvane {

struct FieldBorder {
  QColor color;
  double width = 0;  // 0 draws a hairline
  int radius = 12;
  bool operator==(const FieldBorder&) const = default;
};

struct FieldTextStyle {
  QColor color;
  double size = 12;
  int weight = 400;
  bool operator==(const FieldTextStyle&) const = default;
};

struct FieldDecoration {
  QString labelText;
  QString hintText;
  FieldTextStyle labelStyle;
  FieldTextStyle hintStyle;
  FieldTextStyle errorStyle;
  QColor textColor;
  QMargins contentPadding;
  QColor fill;
  FieldBorder border;  // enabled and disabled
  FieldBorder focusedBorder;
  FieldBorder errorBorder;
  FieldBorder focusedErrorBorder;
};

FieldTextStyle inputStyle(QColor color, double size, int weight = 400);
// An outline of radius 12 in `color` (blue-grey 100 when none is given), 1.5 wide when emphasised, else a hairline.
FieldBorder inputBorder(bool emphasised, QColor color = QColor());
// The default decoration of every text field that brings none of its own: a light field.
FieldDecoration inputDecorationTheme();
FieldDecoration darkFilledInput(const QString& labelText = {}, const QString& hintText = {}, bool enabled = true);

// A font of the theme's family at `size` points and `weight` (100..900).
QFont themeFont(double size, int weight = 400);

}  // namespace tolvane

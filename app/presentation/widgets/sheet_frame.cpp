/*
 * Gives a widget the bottom-sheet panel through its object name and a style sheet that selects it,
 * and supplies the overlay options for opening it.
 */
#include "presentation/widgets/sheet_frame.h"

namespace tolvane {

void styleAsBottomSheet(QWidget* sheet, const QString& objectName, const SheetLook& look) {
  sheet->setObjectName(objectName);
  // A QWidget subclass does not paint a style sheet background without this attribute.
  sheet->setAttribute(Qt::WA_StyledBackground);
  // The last arg fills both %3 places, so a radius of 20 rounds both top corners by 20px.
  QString rules = QStringLiteral("#%1 { background: %2; border-top-left-radius: %3px; border-top-right-radius: %3px; }")
                      .arg(objectName, look.background.name())
                      .arg(look.cornerRadius);
  if (!look.contentRules.isEmpty()) rules += QLatin1Char(' ') + look.contentRules;
  // Replaces any style sheet set on the widget earlier, so further rules belong in contentRules.
  sheet->setStyleSheet(rules);
}

OverlayOptions bottomSheetOptions(int maxWidth) {
  return {.placement = OverlayPlacement::Bottom,
          .modal = true,
          .barrierColor = QColor(0, 0, 0, 140),
          .dismissOnBarrierTap = true,
          .maxWidth = maxWidth};
}

SheetFrame::SheetFrame(const QString& objectName, const SheetLook& look, QWidget* parent) : QWidget(parent) {
  styleAsBottomSheet(this, objectName, look);
}

}  // namespace tolvane

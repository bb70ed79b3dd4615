#pragma once

// The panel every bottom sheet stands on: its colour with rounded top corners, drawn from its style sheet
// (the sheet is found by object name: a style sheet's type selector does not match a class inside a
// namespace, and the sheet would be drawn without its panel, the page showing through).

#include "presentation/navigation/overlay.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/sheet_drag_handle.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace tolvane {

struct SheetLook {
  QColor background = palette::background();
  int cornerRadius = 20;
  // Rules for what the sheet holds, after the panel's own (for example "QLabel { color: white; }").
  QString contentRules;
};

// Names `sheet` and gives it the panel.
void styleAsBottomSheet(QWidget* sheet, const QString& objectName, const SheetLook& look = {});

// How a sheet opens over the page: modal at the bottom over black at 55 %, closed by a tap beside it, at most
// `maxWidth` wide.
OverlayOptions bottomSheetOptions(int maxWidth);

// A bottom sheet: a widget that starts with the panel.
class SheetFrame : public QWidget {
  Q_OBJECT
 public:
  explicit SheetFrame(const QString& objectName, const SheetLook& look = {}, QWidget* parent = nullptr);
};

}  // namespace tolvane

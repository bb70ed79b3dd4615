#pragma once

// The frame of the inbox's bottom sheets: an optional drag handle, a title, a column for the body and a row
// of two buttons. The sheet lives in the main window's overlay and is gone once closed.

#include <QWidget>

#include "presentation/navigation/overlay.h"
#include "presentation/widgets/sheet_frame.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvane {

class InboxSheet : public SheetFrame {
  Q_OBJECT
 public:
  InboxSheet(const QString& objectName, const QString& title, bool dragHandle, QWidget* parent = nullptr);

  // Opens the sheet in the main window's overlay; without one (tests) it is shown as it is.
  void present();
  // Closes the sheet; what the user chose so far is forgotten with it.
  void dismiss();
  QLabel* title() const { return title_; }

 protected:
  QVBoxLayout* column() const { return column_; }
  // "Cancel", which closes the sheet, beside the sheet's action; both are appended to the column.
  QPushButton* addButtons(const QString& actionText);
  // The action button's look: active or drawn grey.
  static void paintAction(QPushButton* button, bool active);

 private:
  QVBoxLayout* column_;
  QLabel* title_;
  OverlayHandle handle_;
};

// A dark search or text field of the sheets.
void styleSheetField(QWidget* field);

}  // namespace tolvane

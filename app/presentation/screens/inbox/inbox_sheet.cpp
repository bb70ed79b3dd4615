/*
 * Builds a sheet as one column from top to bottom: the constructor adds the optional handle and
 * the title, and a subclass then appends its body and calls addButtons. The order of those calls
 * is the order on screen. present and dismiss are a pair linked by the overlay handle.
 */
#include "presentation/screens/inbox/inbox_sheet.h"

#include "core/locales/translate.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

InboxSheet::InboxSheet(const QString& objectName, const QString& title, bool dragHandle, QWidget* parent)
    : SheetFrame(objectName, {}, parent) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(20, 10, 20, 24);
  column_->setSpacing(12);
  if (dragHandle) {
    auto* handle = new QWidget(this);
    handle->setObjectName(QStringLiteral("SheetDragHandle"));
    handle->setAttribute(Qt::WA_StyledBackground);
    handle->setFixedSize(36, 4);
    // HexArgb keeps the 0.6 opacity, which a plain name() would drop. The radius of 2 is half the
    // height of 4, so the ends are round.
    handle->setStyleSheet(QStringLiteral("#SheetDragHandle { background: %1; border-radius: 2px; }")
                              .arg(palette::withOpacity(palette::muted(), 0.6).name(QColor::HexArgb)));
    column_->addWidget(handle, 0, Qt::AlignHCenter);
  }
  title_ = new QLabel(title, this);
  title_->setObjectName(QStringLiteral("SheetTitle"));
  title_->setFont(themeFont(18, 700));
  title_->setStyleSheet(QStringLiteral("color: white;"));
  column_->addWidget(title_);
}

void InboxSheet::present() {
  if (Overlay* overlay = Overlay::main()) {
    handle_ = overlay->insert(this, bottomSheetOptions(560));
  } else {
    show();
  }
}

// The handle is set only when present found an overlay; a sheet shown without one is just hidden.
void InboxSheet::dismiss() {
  if (handle_) handle_.close();
  else hide();
}

// Cancel is connected here, but the returned action button is not: the caller connects it and
// decides whether the sheet closes. Equal stretch gives both the same share of the row.
QPushButton* InboxSheet::addButtons(const QString& actionText) {
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* cancel = new QPushButton(translate(QStringLiteral("Cancel")), this);
  cancel->setObjectName(QStringLiteral("SheetCancel"));
  cancel->setMinimumHeight(44);
  cancel->setCursor(Qt::PointingHandCursor);
  cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: white; border: 1px solid %1;"
                                       " border-radius: 12px; font-weight: 600; }")
                            .arg(palette::muted().name()));
  connect(cancel, &QPushButton::clicked, this, &InboxSheet::dismiss);
  auto* action = new QPushButton(actionText, this);
  action->setObjectName(QStringLiteral("SheetAction"));
  action->setMinimumHeight(44);
  action->setCursor(Qt::PointingHandCursor);
  paintAction(action, true);
  row->addWidget(cancel, 1);
  row->addWidget(action, 1);
  column_->addLayout(row);
  return action;
}

// Changes the look only; an inactive button still takes clicks unless it is disabled as well.
// Inactive and disabled share the same colors. Call it again whenever the state changes, since the
// colors are fixed in the style sheet.
void InboxSheet::paintAction(QPushButton* button, bool active) {
  button->setProperty("active", active);
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; font-weight: 600; }"
                     " QPushButton:disabled { background: %3; color: %4; }")
          .arg(active ? palette::accent().name() : palette::surface().name(),
               active ? palette::white().name() : palette::muted().name(), palette::surface().name(),
               palette::muted().name()));
}

// The rules name QLineEdit, so another kind of widget gets just the minimum height, unless it
// contains a line edit. Focus changes the border's color and not its width, so the text does not
// shift.
void styleSheetField(QWidget* field) {
  field->setMinimumHeight(44);
  field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border: 1px solid %2;"
                                      " border-radius: 12px; padding: 0 12px; }"
                                      " QLineEdit:focus { border-color: %3; }")
                           .arg(palette::seed().name(),
                                palette::withOpacity(palette::white(), 0.08).name(QColor::HexArgb),
                                palette::withOpacity(palette::accent(), 0.7).name(QColor::HexArgb)));
}

}  // namespace tolvane

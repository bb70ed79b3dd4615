#pragma once

// The pieces the calendar's sheets are built of: their look, the grab handle, the event type's badge, the
// form's captions, fields and scroll area.

#include "models/calendar_event_model.h"
#include "presentation/widgets/sheet_frame.h"

#include <QScrollArea>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvane::calendar {

// The calendar's sheets write their texts white.
SheetLook sheetLook();
QWidget* grabHandle(QWidget* parent);
QLabel* typeBadge(CalendarEventType type, QWidget* parent);
// The face of the form's fields (text fields and tappable ones).
QString fieldStyle();
QLabel* fieldCaption(const QString& key, QWidget* parent);
// A read-only field that reacts to a tap: its caption above and its value on a field face.
QPushButton* tappableField(const QString& key, char32_t icon, QWidget* parent, QVBoxLayout* into);

// A scroll area that asks for all of its content: the sheet grows with its form into the free height of
// the window and scrolls only beyond its own limit.
// A scroll area keeps the layout changes of its content to itself: a form that grows later (a row of member
// chips, a contact field once the contacts have loaded) must still grow the sheet.
class FormScroll : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override;
  void takeForm(QWidget* form);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tolvane::calendar

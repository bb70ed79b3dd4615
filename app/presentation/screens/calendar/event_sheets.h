#pragma once

// The calendar's two bottom sheets: the question which kind of event to create, and the event editor,
// which creates an event of a kind at a day and time or shows a stored one for editing and deleting. The
// editor checks its input, saves and deletes through the calendar controller and closes on success.

#include "presentation/navigation/overlay.h"
#include "presentation/screens/calendar/event_draft.h"
#include "presentation/widgets/sheet_frame.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tolvane {

class CalendarController;
class EventMemberPicker;

namespace EventTypeSheet {
// The chosen kind; none when the sheet is dismissed.
QCoro::Task<std::optional<CalendarEventType>> show();
}  // namespace EventTypeSheet

class CreateEventSheet : public SheetFrame {
  Q_OBJECT
 public:
  CreateEventSheet(CalendarController* controller, const QDateTime& start, const QDateTime& end, CalendarEventType type,
                   const std::optional<CalendarEventModel>& existing, QWidget* parent = nullptr);

  // Opens the editor in the main window's overlay and completes when it has closed.
  static QCoro::Task<> show(CalendarController* controller, QDateTime start, QDateTime end, CalendarEventType type,
                            std::optional<CalendarEventModel> existing = std::nullopt);
  // The open editor, if any.
  static CreateEventSheet* current();

  const EventDraft& draft() const { return draft_; }
  bool isReadOnly() const { return readOnly_; }
  QString title() const;
  QLineEdit* nameField() const { return name_; }
  QPlainTextEdit* descriptionField() const { return description_; }
  QLineEdit* memberSearch() const;
  QWidget* form() const { return form_; }
  QWidget* footer() const { return footer_; }

  QCoro::Task<> save();
  QCoro::Task<> confirmDelete();
  QCoro::Task<> pickDate();
  QCoro::Task<> pickStartTime();
  QCoro::Task<> pickEndTime();
  QCoro::Task<> pickContact();
  void chooseContact(const ContactModel& contact);
  void toggleMember(const TeamChatUserModel& colleague);
  void close();

 private:
  bool isOpen() const;
  void renderTimes();
  void renderContact();
  void renderFooter();

  QPointer<CalendarController> controller_;  // the sheet closes when it goes
  EventDraft draft_;
  bool readOnly_;
  OverlayHandle handle_;
  QWidget* form_;
  QLineEdit* name_;
  QPlainTextEdit* description_;
  QPushButton* date_;
  QPushButton* start_;
  QPushButton* end_ = nullptr;
  QWidget* contactBox_ = nullptr;
  EventMemberPicker* members_ = nullptr;
  QWidget* footer_;
};

}  // namespace tolvane

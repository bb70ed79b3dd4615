/*
 * Drives the calendar page through a fixed run of states and hands each one to `stop` under its
 * own name. The events and the colleague are made up here and put straight into the controller, so
 * the pictures need no stored data. Sheets and pages are looked up through `settle()`, which must
 * run after each change before the next lookup or stop can rely on the result.
 */
#include "calendar/calendar_tour.h"

#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/screens/calendar/calendar_controller.h"
#include "presentation/screens/calendar/calendar_screen.h"
#include "presentation/screens/calendar/event_sheets.h"
#include "presentation/widgets/toast.h"

#include <QAbstractButton>

namespace tolvane::test {
namespace {

// The length is given in minutes and turned into seconds for the end: 9:30 with 60 minutes adds
// 3600 seconds and ends at 10:30.
CalendarEventModel event(const char* id, CalendarEventType type, const char* title, const QDate& day, int hour,
                         int minute, int minutes) {
  CalendarEventModel e;
  e.id = QString::fromLatin1(id);
  e.type = type;
  e.title = QString::fromUtf8(title);
  e.eventStart = DateTime::fromQDateTime(QDateTime(day, QTime(hour, minute)));
  e.eventEnd = e.eventStart.addSeconds(qint64(minutes) * 60);
  return e;
}

// Chooses `type` on the open type sheet. An earlier sheet can still be in the window, closed and waiting to
// be deleted: its tiles are hidden and no longer answer.
void choose(QWidget* page, CalendarEventType type) {
  const QString name = QStringLiteral("EventTypeTile_") + calendarEventTypeName(type);
  // The search starts at the window because a sheet need not lie inside the page. If no tile is
  // visible, nothing is clicked and the tour goes on.
  for (QAbstractButton* tile : page->window()->findChildren<QAbstractButton*>(name)) {
    if (!tile->isVisible()) continue;
    tile->click();
    // Returning at once keeps the loop from touching the other pointers in the list after a click
    // that may have changed the sheet.
    return;
  }
}

void closeEditor(const std::function<void()>& settle) {
  if (CreateEventSheet* sheet = CreateEventSheet::current()) sheet->close();
  settle();
}

}  // namespace

void tourCalendar(const std::function<void()>& settle, const std::function<void(const char* name)>& stop) {
  auto* nav = Navigator::main();
  if (!nav) return;
  nav->push(QStringLiteral("/calendar"));
  settle();
  // Looked up only after the push has settled, as the page has to exist before its screen can be
  // found.
  auto* calendar = Registry::instance().find<CalendarController>();
  QWidget* page = nav->currentPage();
  auto* screen = page ? page->findChild<CalendarScreen*>() : nullptr;
  if (!calendar || !screen) return;
  const QDate today = DateTime::now().toQDateTime().date();
  // Gives the 12th of the current month, since no month is shorter; the event two days later, on
  // the 14th, stays in the same month.
  const QDate day = QDate(today.year(), today.month(), std::min(today.daysInMonth(), 12));
  TeamChatUserModel bo;
  bo.id = 4;
  bo.name = QStringLiteral("Bo Lin");
  bo.email = QStringLiteral("bo@example.com");
  calendar->colleagues.set({bo});
  CalendarEventModel standUp = event("11", CalendarEventType::meeting, "Team stand-up", day, 9, 0, 60);
  standUp.members = {bo};
  // The stand-up (9:00 to 10:00) overlaps the report (9:30 to 10:30), which overlaps the callback
  // (10:00 to 10:30), while the stand-up and the callback only touch.
  calendar->events.set({standUp,
                        event("12", CalendarEventType::task, "Send the weekly report", day, 9, 30, 60),
                        event("13", CalendarEventType::callback, "Call back Jordan", day, 10, 0, 30),
                        event("14", CalendarEventType::task, "Review the quarterly numbers", day, 13, 0, 45),
                        event("15", CalendarEventType::task, "Plan the offsite", day.addDays(2), 11, 0, 60)});
  calendar->selectDay(QDateTime(day, QTime(0, 0)));
  settle();
  // A toast still up at this point would be drawn into the picture.
  Toast::hide();
  stop("calendar_month");

  calendar->openDayView(QDateTime(day, QTime(0, 0)));
  settle();
  stop("calendar_day");

  screen->createAt(day, 15);
  settle();
  stop("calendar_type_sheet");
  choose(page, CalendarEventType::task);
  settle();
  stop("calendar_create_task");
  closeEditor(settle);

  screen->createAt(day, 16);
  settle();
  choose(page, CalendarEventType::callback);
  settle();
  stop("calendar_create_callback");
  closeEditor(settle);

  // As the backend gives it back: its members named by their e-mail.
  CalendarEventModel stored = standUp;
  // The e-mail is read without a check, which holds because the only member was given one above.
  for (TeamChatUserModel& member : stored.members) member.name = *member.email;
  screen->editEvent(stored);
  settle();
  stop("calendar_edit_meeting");
  if (CreateEventSheet* sheet = CreateEventSheet::current()) {
    sheet->pickStartTime();
    settle();
    stop("calendar_time_picker");
    // The time picker is cancelled before the editor under it is closed; hidden cancel buttons are
    // passed over.
    for (QAbstractButton* cancel : page->window()->findChildren<QAbstractButton*>(QStringLiteral("CalendarDialogCancel")))
      if (cancel->isVisible()) cancel->click();
    settle();
  }
  closeEditor(settle);
  // The controller comes from the registry and not from the page, so the day view is closed
  // explicitly before going back.
  calendar->closeDayView();
  nav->back();
  settle();
}

}  // namespace tolvane::test

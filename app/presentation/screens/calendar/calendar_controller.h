#pragma once

// The calendar page's controller: the active account's events, the selected day and the month on show,
// the day view, the organisation's contacts (for callbacks) and colleagues (for meetings), and the busy
// flags the screens read. It creates, updates and deletes events, checks that a meeting's members are
// free first, and hands every new state of the events to the reminders. One instance per account.

#include "core/observable.h"
#include "models/calendar_event_model.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QObject>

#include <optional>

namespace tolvane {

// Where the calendar reads the organisation's contact directory (the one the contacts area shows), so that a
// callback can be made for a saved contact. Tests may put another in the registry.
class CalendarDirectory {
 public:
  virtual ~CalendarDirectory() = default;
  static CalendarDirectory& current();
  // Loads the directory when it has to, then gives its contacts.
  virtual QCoro::Task<QList<ContactModel>> contacts();
};

class CalendarController : public QObject {
  Q_OBJECT
 public:
  // Starts loading the events, the contacts and the colleagues without waiting for them.
  CalendarController();

  Observable<QDate> selectedDay;
  Observable<QDate> visibleMonth;  // always the first of a month
  ObservableList<CalendarEventModel> events;
  ObservableList<ContactModel> contacts;
  ObservableList<TeamChatUserModel> colleagues;
  Observable<bool> loadingEvents{false};
  Observable<bool> loadingContacts{false};
  Observable<bool> loadingColleagues{false};
  Observable<bool> saving{false};
  Observable<bool> deleting{false};
  Observable<bool> dayViewOpen{false};
  // Grows by one for every request to the day timeline to scroll to `scrollTarget`.
  Observable<int> scrollRequest{0};
  std::optional<DateTime> scrollTarget;

  QCoro::Task<> loadEvents();
  QCoro::Task<> loadContacts();
  QCoro::Task<> loadOrgUsers();

  // The events that start on `day` (local), earliest first.
  QList<CalendarEventModel> eventsOn(const QDate& day) const;
  void selectDay(const QDateTime& moment);
  void showNextMonth();
  void showPreviousMonth();
  void openDayView(const QDateTime& moment);
  void closeDayView();
  void goToToday();

  // Each is true when the backend accepted the change; a failure is shown as an error toast.
  QCoro::Task<bool> createEvent(CalendarEventModel event);
  QCoro::Task<bool> saveEvent(CalendarEventModel event);
  QCoro::Task<bool> deleteEvent(CalendarEventModel event);
  void addEvent(const CalendarEventModel& event);
  void scrollToEvent(const DateTime& start);
  // True when none of `members` is busy between `start` and `end` (the edited event's own meetings aside);
  // otherwise the busy ones are named in an error toast.
  QCoro::Task<bool> ensureMeetingMembersAvailable(DateTime start, DateTime end, QList<TeamChatUserModel> members,
                                                  std::optional<qint64> editedEventId);

 private:
  QCoro::Task<bool> upsert(CalendarEventModel event, bool creating);
  void replaceEvent(const CalendarEventModel& event);
  void followInDayView(const CalendarEventModel& event);
  void syncReminders();
  QString busyMemberLabel(const MemberAvailabilityModel& member) const;
  QString busyMemberDetail(const MemberAvailabilityModel& member) const;
};

}  // namespace tolvane

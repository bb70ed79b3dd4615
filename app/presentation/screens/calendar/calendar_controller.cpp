/*
 * Keeps one account's calendar state in observable fields and carries changes to the backend
 * before the local list is touched. The loads and writes follow one path: return if the busy flag
 * is up, raise it, await the service inside a try, stop if the controller died meanwhile, lower
 * the flag, then publish the result or report the failure. Changes to the events are followed by
 * syncReminders, so the reminders work from the same list as the screens. A saved event also
 * passes through followInDayView, which moves an open day view to it.
 */
#include "presentation/screens/calendar/calendar_controller.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/extensions/on_datetime.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "presentation/screens/calendar/calendar_layout.h"
#include "presentation/widgets/toast.h"
#include "services/account_session_service.h"
#include "services/calendar/calendar_reminder_service.h"
#include "services/calendar/calendar_service.h"
#include "services/contacts/contacts_service.h"
#include "services/messaging/in_app_chat_service.h"
#include "services/session_neighbours.h"

#include <QPointer>

#include <algorithm>

namespace tolvane {
namespace {

constexpr int kBusyToastMs = 6'000;

QDate today() { return DateTime::now().toQDateTime().date(); }
QDate firstOfMonth(const QDate& day) { return QDate(day.year(), day.month(), 1); }

// The backend's own text when it sent one, else the operation's.
QString calendarFailureText(const std::exception& error, const char* fallbackKey) {
  return dataMessageOr(error, translate(QString::fromLatin1(fallbackKey)));
}

void logCalendarFailure(const char* what, const std::exception& error) {
  logError(QStringLiteral("[Calendar] ") + QString::fromLatin1(what), {.error = QString::fromUtf8(error.what()), .showStack = false});
}

}  // namespace

CalendarDirectory& CalendarDirectory::current() { return Registry::instance().service<CalendarDirectory>(); }

QCoro::Task<QList<ContactModel>> CalendarDirectory::contacts() {
  ContactsService& directory = ContactsService::instance();
  // The load is awaited first because directory() is then read without waiting.
  co_await directory.ensureDirectoryLoaded(false);
  co_return directory.directory();
}

// The three tasks are started and not awaited: each runs to its first suspension here and goes on
// from the event loop. They are independent, so one failing leaves the other two to finish.
CalendarController::CalendarController() : selectedDay(today()), visibleMonth(firstOfMonth(today())) {
  loadEvents();
  loadContacts();
  loadOrgUsers();
}

QCoro::Task<> CalendarController::loadEvents() {
  // A second call during a load returns at once; it does not wait for the load already running.
  if (loadingEvents()) co_return;
  // The controller can be destroyed while the coroutine is suspended. The QPointer then turns
  // null, so no member may be touched after the await until it has been checked.
  QPointer<CalendarController> self(this);
  loadingEvents.set(true);
  std::optional<QList<CalendarEventModel>> loaded;
  QString failure;
  try {
    loaded = co_await CalendarService::instance().listAllEvents();
  } catch (const std::exception& e) {
    logCalendarFailure("Failed to load events", e);
    // The text is made here, where the exception is at hand, but shown only after the check on
    // self, so a destroyed controller raises no toast.
    failure = calendarFailureText(e, "failedToLoadEvents");
  }
  if (!self) co_return;
  loadingEvents.set(false);
  // After a failure the events from the last successful load stay in place and the reminders are
  // not synced.
  if (!loaded) {
    Toast::error(failure);
    co_return;
  }
  events.set(*loaded);
  syncReminders();
}

// Unlike loadEvents, a failure here is only logged. The contacts already held stay as they are.
QCoro::Task<> CalendarController::loadContacts() {
  if (loadingContacts()) co_return;
  QPointer<CalendarController> self(this);
  loadingContacts.set(true);
  std::optional<QList<ContactModel>> loaded;
  try {
    loaded = co_await CalendarDirectory::current().contacts();
  } catch (const std::exception& e) {
    logCalendarFailure("Failed to load contacts", e);
  }
  if (!self) co_return;
  // The list is filled before the flag drops, so whoever reacts to the flag finds the new
  // contacts.
  if (loaded) contacts.set(*loaded);
  loadingContacts.set(false);
}

QCoro::Task<> CalendarController::loadOrgUsers() {
  if (loadingColleagues()) co_return;
  QPointer<CalendarController> self(this);
  loadingColleagues.set(true);
  std::optional<QList<TeamChatUserModel>> loaded;
  try {
    const std::optional<qint64> me = AccountSessionService::instance().activeUserIdValue();
    const auto reply = co_await InAppChatService::instance().getUsers(me);
    // A reply without data counts as an empty list and replaces the colleagues; an exception
    // leaves `loaded` unset and keeps the old ones.
    loaded = reply.data.value_or(QList<TeamChatUserModel>());
  } catch (const std::exception& e) {
    logCalendarFailure("Failed to load members", e);
  }
  if (!self) co_return;
  if (loaded) colleagues.set(*loaded);
  loadingColleagues.set(false);
}

QList<CalendarEventModel> CalendarController::eventsOn(const QDate& day) const {
  return calendar::eventsStartingOn(events.value(), day);
}

void CalendarController::selectDay(const QDateTime& moment) {
  // The day depends on the time zone: 23:30 UTC on 31 March is 1 April at UTC+2, which selects 1
  // April and shows April.
  const QDate day = moment.toLocalTime().date();
  selectedDay.set(day);
  visibleMonth.set(firstOfMonth(day));
}

// Stepping from the first of a month lands on the first of another: 1 January back gives 1
// December of the year before. The selected day does not move.
void CalendarController::showNextMonth() { visibleMonth.set(visibleMonth().addMonths(1)); }
void CalendarController::showPreviousMonth() { visibleMonth.set(visibleMonth().addMonths(-1)); }

void CalendarController::openDayView(const QDateTime& moment) {
  // The day is chosen before the view opens, so observers of dayViewOpen already find the right
  // day.
  selectDay(moment);
  dayViewOpen.set(true);
}

void CalendarController::closeDayView() { dayViewOpen.set(false); }

void CalendarController::goToToday() {
  const QDateTime now = DateTime::now().toQDateTime();
  if (dayViewOpen())
    openDayView(now);
  else
    selectDay(now);
}

QCoro::Task<bool> CalendarController::createEvent(CalendarEventModel event) { return upsert(std::move(event), true); }
QCoro::Task<bool> CalendarController::saveEvent(CalendarEventModel event) { return upsert(std::move(event), false); }

QCoro::Task<bool> CalendarController::upsert(CalendarEventModel event, bool creating) {
  // One flag guards both creating and updating. A call during a running save gives false without a
  // toast, and the event is not queued.
  if (saving()) co_return false;
  QPointer<CalendarController> self(this);
  saving.set(true);
  std::optional<CalendarEventModel> saved;
  QString failure;
  try {
    CalendarService& calendar = CalendarService::instance();
    if (creating)
      saved = co_await calendar.createEvent(event);
    else
      saved = co_await calendar.updateEvent(event);
  } catch (const std::exception& e) {
    logCalendarFailure(creating ? "Failed to create event" : "Failed to update event", e);
    failure = calendarFailureText(e, "Something went wrong");
  }
  // With the controller gone there is no list to change, but the caller still learns whether the
  // backend accepted the event.
  if (!self) co_return saved.has_value();
  saving.set(false);
  if (!saved) {
    Toast::error(failure);
    co_return false;
  }
  // What goes into the list is the event the service returned, not the one passed in.
  if (creating)
    addEvent(*saved);
  else
    replaceEvent(*saved);
  co_return true;
}

QCoro::Task<bool> CalendarController::deleteEvent(CalendarEventModel event) {
  // Both early exits come before the flag is raised, so neither has to lower it again.
  if (deleting()) co_return false;
  // An event whose save named no id has none the backend knows: deleting it would name another resource.
  const std::optional<qint64> id = CalendarService::storedId(event);
  if (!id) {
    Toast::error(translate(QStringLiteral("Something went wrong")));
    co_return false;
  }
  QPointer<CalendarController> self(this);
  deleting.set(true);
  QString failure;
  bool deleted = false;
  try {
    co_await CalendarService::instance().deleteEvent(*id);
    deleted = true;
  } catch (const std::exception& e) {
    logCalendarFailure("Failed to delete event", e);
    failure = calendarFailureText(e, "Something went wrong");
  }
  if (!self) co_return deleted;
  deleting.set(false);
  if (!deleted) {
    Toast::error(failure);
    co_return false;
  }
  // The event leaves the list only after the backend call succeeded; a failed delete keeps it on
  // show.
  events.removeIf([&](const CalendarEventModel& e) { return e.id == event.id; });
  syncReminders();
  co_return true;
}

void CalendarController::addEvent(const CalendarEventModel& event) {
  events.append(event);
  syncReminders();
  followInDayView(event);
}

void CalendarController::replaceEvent(const CalendarEventModel& event) {
  const QList<CalendarEventModel>& current = events.value();
  const auto it = std::find_if(current.begin(), current.end(), [&](const CalendarEventModel& e) { return e.id == event.id; });
  // An event no longer in the list, for example after a reload during the save, is appended rather
  // than lost.
  if (it == current.end())
    events.append(event);
  else
    events.replace(it - current.begin(), event);
  syncReminders();
  followInDayView(event);
}

// The day view follows a saved event, to another day too.
void CalendarController::followInDayView(const CalendarEventModel& event) {
  if (!dayViewOpen()) return;
  // The day is switched first, so that the scroll request applies to the timeline of the event's
  // own day.
  selectDay(event.eventStart.toLocal().toQDateTime());
  scrollToEvent(event.eventStart);
}

void CalendarController::scrollToEvent(const DateTime& start) {
  // The target is a plain field and only the counter is observed, so the target must be set before
  // the counter goes up. Counting also lets the same start be requested twice in a row.
  scrollTarget = start;
  scrollRequest.set(scrollRequest() + 1);
}

void CalendarController::syncReminders() { CalendarReminderService::instance().syncEvents(events.value()); }

QCoro::Task<bool> CalendarController::ensureMeetingMembersAvailable(DateTime start, DateTime end,
                                                                    QList<TeamChatUserModel> members,
                                                                    std::optional<qint64> editedEventId) {
  // Without members there is nobody to ask about, so the backend is not called.
  if (members.isEmpty()) co_return true;
  QPointer<CalendarController> self(this);
  std::optional<QList<MemberAvailabilityModel>> answer;
  QString failure;
  try {
    answer = co_await CalendarService::instance().checkMemberAvailability(start, end, members, editedEventId);
  } catch (const std::exception& e) {
    logCalendarFailure("Failed to check member availability", e);
    failure = calendarFailureText(e, "failedToCheckAvailability");
  }
  // False keeps a caller from going on with a meeting whose controller is gone.
  if (!self) co_return false;
  // A check that failed blocks the meeting just as a busy member does: availability has to be
  // confirmed.
  if (!answer) {
    Toast::error(failure);
    co_return false;
  }
  QStringList busy;
  for (const MemberAvailabilityModel& member : *answer)
    if (member.isBusy()) busy << busyMemberDetail(member);
  if (busy.isEmpty()) co_return true;
  // Each busy member gets a line of its own in the toast's detail.
  Toast::error(translate(QStringLiteral("membersUnavailable")), busy.join(QLatin1Char('\n')), kBusyToastMs);
  co_return false;
}

QString CalendarController::busyMemberLabel(const MemberAvailabilityModel& member) const {
  for (const TeamChatUserModel& colleague : colleagues.value()) {
    if (colleague.id != member.userId) continue;
    if (!colleague.name.trimmed().isEmpty()) return colleague.name.trimmed();
    // The colleague was found but has a blank name, so the search ends and the email is tried
    // next, then the id, as in "User 42".
    break;
  }
  const QString email = member.email.value_or(QString()).trimmed();
  if (!email.isEmpty()) return email;
  return QStringLiteral("User ") + QString::number(member.userId);
}

QString CalendarController::busyMemberDetail(const MemberAvailabilityModel& member) const {
  QString detail = busyMemberLabel(member);
  if (member.meetings.isEmpty()) return detail;
  // Only the first meeting is named, even when the member has several in that time.
  const MemberBusyMeeting& first = member.meetings.front();
  // A blank title is replaced by the translated word for a meeting, giving a line such as "User 42
  // · meeting (start time)".
  const QString title = first.title.trimmed().isEmpty() ? translate(QStringLiteral("meeting")) : first.title;
  return detail + QStringLiteral(" · ") + title + QStringLiteral(" (") +
         OnDateTime::to12hourFormat(first.eventStart.toLocal().toQDateTime()) + QLatin1Char(')');
}

}  // namespace tolvane

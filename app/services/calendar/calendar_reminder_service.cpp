/*
 * Turns a list of calendar events into toasts by comparing each start time with the clock. Events
 * arrive through syncEvents, either handed in or loaded by refreshFromApiSilent; it then makes
 * sure the repeating timer runs and calls tick, which collects what is due and hands it to show as
 * one toast. Two sets of event ids remember what has been announced, so that the repeated checks
 * stay quiet. Losing the active account leads to clear, which also makes a load still under way
 * worthless.
 */
#include "services/calendar/calendar_reminder_service.h"

#include "core/extensions/on_datetime.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "services/account_session_service.h"
#include "services/calendar/calendar_service.h"

#include <QPointer>

#include <algorithm>

namespace tolvane {
namespace {

constexpr qint64 kMinuteUs = 60'000'000;
constexpr qint64 kUpcomingWindowUs = 5 * kMinuteUs;

struct Announcement {
  QString title;
  QString message;
};

TranslationParams eventArguments(const CalendarEventModel& event) {
  return {{QStringLiteral("title"), event.title},
          {QStringLiteral("type"), translate(calendarEventTypeName(event.type))}};
}

Announcement upcoming(const CalendarEventModel& event, qint64 untilStartUs) {
  auto arguments = eventArguments(event);
  // Whole minutes, rounded down, then held to 1..5: 4 min 59 s gives 4, and 30 s gives 0, which is
  // raised to 1 so the text does not speak of zero minutes.
  arguments.append({QStringLiteral("minutes"), QString::number(std::clamp<qint64>(untilStartUs / kMinuteUs, 1, 5))});
  return {translate(QStringLiteral("upcomingEventSoon")), translate(QStringLiteral("upcomingEventSoonMessage"), arguments)};
}

Announcement starting(const CalendarEventModel& event) {
  auto arguments = eventArguments(event);
  arguments.append({QStringLiteral("time"), OnDateTime::to12hourFormat(event.eventStart.toLocal().toQDateTime())});
  return {translate(QStringLiteral("upcomingEventStarting")),
          translate(QStringLiteral("upcomingEventStartingMessage"), arguments)};
}

// There is one toast on screen: reminders due in the same check share it, one line each, so that none is
// hidden behind the last. A line of the other kind than the toast's title says which it is.
void show(const QList<Announcement>& due) {
  if (due.isEmpty()) return;
  const QString title = due.front().title;
  QStringList lines;
  for (const Announcement& a : due) lines << (a.title == title ? a.message : a.title + QStringLiteral(": ") + a.message);
  ToastPresenter::current().stickyInfo(title, lines.join(QLatin1Char('\n')), CalendarReminderService::kToastTag);
}

}  // namespace

CalendarReminderService& CalendarReminderService::instance() {
  Registry& registry = Registry::instance();
  // The seam is the storage for the instance. The cast gives null when the seam is empty or holds
  // another implementation, and then a new service is put there.
  if (auto* installed = dynamic_cast<CalendarReminderService*>(registry.find<CalendarReminders>())) return *installed;
  auto* made = new CalendarReminderService;
  registry.put<CalendarReminders>(made, {}, RegistryScope::Process);
  return *made;
}

bool CalendarReminderService::hasSession() const {
  return AccountSessionService::instance().activeUserIdValue().has_value();
}

QCoro::Task<> CalendarReminderService::start() {
  if (!hasSession()) {
    clear();
    co_return;
  }
  ensureTimer();
  co_await refreshFromApiSilent();
}

QCoro::Task<> CalendarReminderService::refreshFromApiSilent() {
  if (!hasSession() || refreshing_) co_return;
  QPointer<CalendarReminderService> self(this);
  const quint64 ticket = generation_.current();
  refreshing_ = true;
  try {
    const QList<CalendarEventModel> loaded = co_await CalendarService::instance().listAllEvents();
    // self is tested first because generation_ is a member and must not be read once the service
    // is gone.
    if (self && generation_.isCurrent(ticket)) syncEvents(loaded);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[CalendarReminder] Failed to refresh events"),
             {.error = QString::fromUtf8(e.what()), .showStack = false});
  }
  // After a clear the flag belongs to whatever load started since.
  if (self && generation_.isCurrent(ticket)) refreshing_ = false;
}

void CalendarReminderService::syncEvents(const QList<CalendarEventModel>& events) {
  if (!hasSession()) {
    clear();
    return;
  }
  // The old starts must be noted before events_ is replaced, or a moved event could not be told
  // from an unmoved one.
  QHash<QString, qint64> previousStarts;
  for (const CalendarEventModel& e : events_) previousStarts.insert(e.id, e.eventStart.microsecondsSinceEpoch());
  events_ = events;
  QSet<QString> ids;
  for (const CalendarEventModel& e : events_) ids.insert(e.id);
  const auto forget = [this](const QString& id) {
    announcedUpcoming_.remove(id);
    announcedStarting_.remove(id);
  };
  const auto gone = [&ids](const QString& id) { return !ids.contains(id); };
  announcedUpcoming_.removeIf(gone);
  announcedStarting_.removeIf(gone);
  for (const CalendarEventModel& e : events_) {
    const auto before = previousStarts.constFind(e.id);
    if (before != previousStarts.constEnd() && *before != e.eventStart.microsecondsSinceEpoch()) forget(e.id);
  }
  ensureTimer();
  tick();
}

void CalendarReminderService::stop() { timer_.stop(); }

void CalendarReminderService::clear() {
  stop();
  generation_.next();
  // Released here so that a new account's load can begin while the old one still waits for its
  // reply; the old one then sees its stale ticket and leaves the flag alone.
  refreshing_ = false;
  events_.clear();
  announcedUpcoming_.clear();
  announcedStarting_.clear();
  ToastPresenter::current().hideTag(kToastTag);
}

void CalendarReminderService::ensureTimer() {
  if (!timer_.isActive()) timer_.start(kCheckIntervalMs, [this] { tick(); }, /*repeat=*/true);
}

void CalendarReminderService::tick() {
  if (!hasSession()) {
    clear();
    return;
  }
  const qint64 now = DateTime::now().microsecondsSinceEpoch();
  QList<Announcement> due;
  for (const CalendarEventModel& event : events_) {
    // Positive before the start, negative after it. The two windows below do not overlap: 3
    // minutes ahead is upcoming, 0 to just under 1 minute past is starting, and an event 2 minutes
    // past is not announced.
    const qint64 untilStart = event.eventStart.microsecondsSinceEpoch() - now;
    if (untilStart > 0 && untilStart <= kUpcomingWindowUs && !announcedUpcoming_.contains(event.id)) {
      announcedUpcoming_.insert(event.id);
      due << upcoming(event, untilStart);
    }
    // The window is one minute wide against a check every 30 seconds, so a check that comes
    // somewhat late still catches the start.
    if (untilStart > -kMinuteUs && untilStart <= 0 && !announcedStarting_.contains(event.id)) {
      announcedStarting_.insert(event.id);
      due << starting(event);
    }
  }
  show(due);
}

}  // namespace tolvane

#pragma once

// Announces the active account's calendar events inside the window: once when an event is at most five
// minutes away and once when it begins, as a sticky information toast tagged "calendar-reminder". It keeps
// its own copy of the events (given by the calendar, or loaded when home loads) and checks them every 30
// seconds on the kernel clock. Sign-out and account changes clear it through the CalendarReminders seam.

#include "core/clock.h"
#include "models/calendar_event_model.h"
#include "services/session_neighbours.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

namespace tolvane {

class CalendarReminderService : public QObject, public CalendarReminders {
  Q_OBJECT
 public:
  // The one instance, which is also what fills the CalendarReminders seam (it puts itself there).
  static CalendarReminderService& instance();

  static constexpr qint64 kCheckIntervalMs = 30'000;
  static inline const QString kToastTag = QStringLiteral("calendar-reminder");

  // With an active account: the periodic check runs and the events are loaded; without one: `clear`.
  QCoro::Task<> start();
  // Loads every event and hands them to `syncEvents`; a failure is only logged. One load at a time.
  QCoro::Task<> refreshFromApiSilent();
  // The events to watch from now on. Announcement marks of events that are gone or moved are dropped, so a
  // moved event is announced again for its new time. Checks at once.
  void syncEvents(const QList<CalendarEventModel>& events);
  void stop();
  // Forgets everything and hides a reminder toast still on screen.
  void clear() override;

  const QList<CalendarEventModel>& events() const { return events_; }
  bool isChecking() const { return timer_.isActive(); }

 private:
  bool hasSession() const;
  void ensureTimer();
  void tick();

  ClockTimer timer_;
  QList<CalendarEventModel> events_;
  QSet<QString> announcedUpcoming_;
  QSet<QString> announcedStarting_;
  bool refreshing_ = false;
  // Moves on at every `clear`: a load that began for an account that has gone since brings nothing back.
  Generation generation_;
};

}  // namespace tolvane

#pragma once

// What the event editor holds while it is open, and the checks it makes: the date and times the user
// picked, the contact of a callback and the colleagues of a meeting. The sheet only shows and edits this.

#include "models/calendar_event_model.h"

#include <QDate>
#include <QTime>

#include <optional>

namespace tolvane {

struct EventDraft {
  // The editor for `type` from `start` to `end`, filled from `existing` when one is edited.
  EventDraft(CalendarEventType type, const QDateTime& start, const QDateTime& end,
             const std::optional<CalendarEventModel>& existing = std::nullopt);

  CalendarEventType type;
  std::optional<CalendarEventModel> existing;
  QString name;
  QString description;
  QDate date;
  QTime startTime;
  QTime endTime;
  std::optional<ContactModel> contact;
  QList<TeamChatUserModel> members;  // in the order they were picked, one per user id

  bool isEdit() const { return existing.has_value(); }
  QDateTime startDateTime() const;
  // A callback lasts 30 minutes; an end not after the start falls on the next day.
  QDateTime endDateTime() const;

  // Each gives the translation key of the error toast when the choice is refused, and otherwise takes it.
  std::optional<QString> pickStartTime(const QTime& chosen, const QDateTime& now);
  std::optional<QString> pickEndTime(const QTime& chosen);
  void pickDate(const QDate& chosen) { date = chosen; }
  // Adds a colleague, or takes them out again when they are already picked.
  void toggleMember(const TeamChatUserModel& colleague);
  bool hasMember(qint64 userId) const;

  // The key of the error toast when the input cannot be saved yet.
  std::optional<QString> saveError() const;
  // The record to save; a new one carries a temporary id, the time of creation in microseconds.
  CalendarEventModel toEvent(qint64 nowMicros) const;
};

// The colleagues whose name or e-mail contains `search` (trimmed, any case); all of them when it is blank.
QList<TeamChatUserModel> filterMembers(const QList<TeamChatUserModel>& colleagues, const QString& search);

}  // namespace tolvane

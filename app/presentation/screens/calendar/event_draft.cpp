/*
 * Holds the editor's input as one date plus two times of day, and converts it to and from a
 * calendar event. The constructor splits the given start and end, and startDateTime and
 * endDateTime join them again, so the end's own date is not stored but worked out. The pick
 * methods change nothing when they refuse a choice. A caller should ask saveError before toEvent,
 * which does no checks of its own.
 */
#include "presentation/screens/calendar/event_draft.h"

#include "core/extensions/on_datetime.h"

#include <algorithm>

namespace tolvane {

EventDraft::EventDraft(CalendarEventType type, const QDateTime& start, const QDateTime& end,
                       const std::optional<CalendarEventModel>& existing)
    : type(type),
      existing(existing),
      date(start.toLocalTime().date()),
      startTime(QTime(start.toLocalTime().time().hour(), start.toLocalTime().time().minute())),
      endTime(QTime(end.toLocalTime().time().hour(), end.toLocalTime().time().minute())) {
  // A new event keeps the empty name, description, contact and members; the date and times come
  // from the arguments in both cases.
  if (!existing) return;
  name = existing->title;
  description = existing->description;
  contact = existing->contact;
  for (const TeamChatUserModel& m : existing->members)
    if (!hasMember(m.id)) members << m;
}

QDateTime EventDraft::startDateTime() const { return OnTimeofday::toDateTime(startTime, date); }

QDateTime EventDraft::endDateTime() const {
  const QDateTime start = startDateTime();
  // The stored endTime plays no part for a callback.
  if (type == CalendarEventType::callback) return start.addSecs(30 * 60);
  const QDateTime end = OnTimeofday::toDateTime(endTime, date);
  // With a start of 23:30, an end of 00:30 becomes 00:30 on the following day. Equal times give a
  // full 24 hours.
  return end > start ? end : end.addDays(1);
}

std::optional<QString> EventDraft::pickStartTime(const QTime& chosen, const QDateTime& now) {
  if (OnTimeofday::toDateTime(chosen, date) < now) return QStringLiteral("pleaseSelectFutureTime");
  startTime = chosen;
  // The end follows every new start, so an end picked earlier is replaced.
  endTime = OnTimeofday::add(chosen, 60);
  return std::nullopt;
}

std::optional<QString> EventDraft::pickEndTime(const QTime& chosen) {
  const auto minutes = [](const QTime& t) { return t.hour() * 60 + t.minute(); };
  // Compares minutes since midnight, ignoring seconds: with a start of 10:30 (630), 10:30 is
  // refused and 10:31 (631) is taken.
  if (minutes(chosen) <= minutes(startTime)) return QStringLiteral("pleaseSelectEndAfterStart");
  endTime = chosen;
  return std::nullopt;
}

bool EventDraft::hasMember(qint64 userId) const {
  return std::any_of(members.cbegin(), members.cend(), [&](const TeamChatUserModel& m) { return m.id == userId; });
}

void EventDraft::toggleMember(const TeamChatUserModel& colleague) {
  if (hasMember(colleague.id))
    members.removeIf([&](const TeamChatUserModel& m) { return m.id == colleague.id; });
  else
    members << colleague;
}

std::optional<QString> EventDraft::saveError() const {
  // The first failing check decides the message. A name of spaces only counts as empty, and types
  // other than callback and meeting need nothing but a name.
  if (name.trimmed().isEmpty()) return QStringLiteral("Please enter name");
  if (type == CalendarEventType::callback && !contact) return QStringLiteral("pleaseSelectContact");
  if (type == CalendarEventType::meeting && members.isEmpty()) return QStringLiteral("pleaseSelectMembers");
  return std::nullopt;
}

CalendarEventModel EventDraft::toEvent(qint64 nowMicros) const {
  CalendarEventModel event;
  if (existing) {
    // An edited event keeps its identity and meeting link, which the draft has no fields for.
    event.id = existing->id;
    event.temporaryId = existing->temporaryId;
    event.meetingLink = existing->meetingLink;
  } else {
    event.id = QString::number(nowMicros);
    event.temporaryId = true;
  }
  event.type = type;
  event.title = name.trimmed();
  event.description = description.trimmed();
  event.eventStart = DateTime::fromQDateTime(startDateTime());
  event.eventEnd = DateTime::fromQDateTime(endDateTime());
  event.contact = contact;
  event.members = members;
  return event;
}

QList<TeamChatUserModel> filterMembers(const QList<TeamChatUserModel>& colleagues, const QString& search) {
  const QString needle = search.trimmed().toLower();
  if (needle.isEmpty()) return colleagues;
  QList<TeamChatUserModel> found;
  // Both sides are lower-cased, so " ANN " finds "Joanne". A colleague without an e-mail can match
  // by name only.
  for (const TeamChatUserModel& c : colleagues)
    if (c.name.toLower().contains(needle) || (c.email && c.email->toLower().contains(needle))) found << c;
  return found;
}

}  // namespace tolvane

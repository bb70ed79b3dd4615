#pragma once

// The organisation calendar: tasks, callbacks and meetings, the body that creates or updates one, and the
// member-availability answer. Reading never fails: a missing value falls back to the earlier version of
// the event (after a save, the record that was sent) and then to fixed defaults.

#include "models/contact_model.h"
#include "models/team_chat_user_model.h"

namespace tolvane {

enum class CalendarEventType { task, callback, meeting };

// "task", "callback", "meeting": the JSON form.
QString calendarEventTypeName(CalendarEventType type);
// "CalendarEventType." and the name.
QString toString(CalendarEventType type);

struct CalendarEventModel {
  QString id;  // unsaved events carry the time of creation in microseconds since the epoch
  // The id is not the backend's (an unsaved event, or a save whose reply named no id): no request may name
  // it until a reload brings the stored event.
  bool temporaryId = false;
  CalendarEventType type = CalendarEventType::task;
  QString title;
  QString description;
  DateTime eventStart;                  // local
  DateTime eventEnd;                    // local
  std::optional<ContactModel> contact;  // the contact of a callback
  QList<TeamChatUserModel> members;     // the colleagues invited to a meeting
  std::optional<QString> meetingLink;

  static CalendarEventModel fromJson(const Json& json,
                                     const std::optional<CalendarEventModel>& fallback = std::nullopt);
  // The body of the create and update requests.
  Json toUpsertPayload() const;
  bool operator==(const CalendarEventModel&) const = default;

  // One invited member as the upsert body and the availability check send it.
  static Json memberPayload(const TeamChatUserModel& member);
};

struct MemberBusyMeeting {
  qint64 id = -1;
  QString title;
  DateTime eventStart;  // local; the time of reading when the reply has none

  static MemberBusyMeeting fromJson(const Json& json);
};

struct MemberAvailabilityModel {
  qint64 userId = -1;
  std::optional<QString> email;
  QList<MemberBusyMeeting> meetings;  // the member's meetings that overlap the asked time

  static MemberAvailabilityModel fromJson(const Json& json);
  // Without the event being edited, so that it does not count against its own members.
  MemberAvailabilityModel excludingEvent(std::optional<qint64> eventId) const;
  bool isBusy() const { return !meetings.isEmpty(); }
};

}  // namespace tolvane

#pragma once

// The organisation calendar on the backend: the paged event list (and all of it, page after page), create,
// update and delete of one event, and which invited colleagues are already busy in a time slot. Holds no
// state between calls; every request is the active account's.

#include "models/base_response_model.h"
#include "models/calendar_event_model.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tolvane {

class CalendarService {
 public:
  static CalendarService& instance();

  static constexpr int kPageSize = 100;
  // A full listing stops here even when the backend names more pages.
  static constexpr int kMaxPages = 50;

  QCoro::Task<BaseResponseModel<QList<CalendarEventModel>>> listEvents(int page);
  // Without the calendar read permission an empty list, and nothing is sent.
  QCoro::Task<QList<CalendarEventModel>> listAllEvents();
  // The event as stored; a reply that names no id gives the sent event back with its id marked temporary.
  QCoro::Task<CalendarEventModel> createEvent(CalendarEventModel event);
  QCoro::Task<CalendarEventModel> updateEvent(CalendarEventModel event);
  QCoro::Task<> deleteEvent(qint64 id);
  // The members the backend reports on, without the busy meetings of `excludeEventId` (the event being
  // edited). No members: an empty list, and nothing is sent.
  QCoro::Task<QList<MemberAvailabilityModel>> checkMemberAvailability(DateTime start, DateTime end,
                                                                      QList<TeamChatUserModel> members,
                                                                      std::optional<qint64> excludeEventId);

  // The backend id of a stored event: none for a temporary id or one that is not a positive integer.
  static std::optional<qint64> storedId(const CalendarEventModel& event);
};

}  // namespace tolvane

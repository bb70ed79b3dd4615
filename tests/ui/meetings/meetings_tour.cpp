/*
 * Draws the meetings screens for the screen tour from invented data, so the pictures don't depend
 * on what a backend holds. It opens the tab by its route, takes the controller that belongs to it
 * from the registry and overwrites its observable lists. Each picture follows the same path: set
 * the state, let `settle` run the queued work, then call `stop`. The routes pushed on the way are
 * popped at the end, so the tour goes on from where it was.
 */
#include "meetings/meetings_tour.h"

#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/screens/meetings/meetings_controller.h"
#include "presentation/screens/meetings/schedule_meeting_sheet.h"
#include "presentation/widgets/toast.h"

namespace tolvane::test {
namespace {

// The slug is "m" and the id, so meeting 41 gets "m41" and has a link to show.
ScheduledMeeting meeting(qint64 id, const char* title, const char* status, const QDateTime& when) {
  ScheduledMeeting m;
  m.id = id;
  m.title = QString::fromUtf8(title);
  m.status = QString::fromLatin1(status);
  m.slug = QStringLiteral("m%1").arg(id);
  m.hostUserId = 1;
  m.hostName = QStringLiteral("Ann Lee");
  m.scheduledAt = DateTime::fromQDateTime(when);
  return m;
}

// Even ids become scheduled meetings and odd ones instant, so 300 is scheduled and 301 instant.
// The end is derived from the start, which keeps it in step with the duration.
ScheduledMeeting ended(qint64 id, const char* title, const QDateTime& start, int seconds, bool recorded) {
  ScheduledMeeting m = meeting(id, title, "ended", start);
  m.type = id % 2 ? QStringLiteral("instant") : QStringLiteral("scheduled");
  m.startedAt = DateTime::fromQDateTime(start);
  m.endedAt = DateTime::fromQDateTime(start.addSecs(seconds));
  m.durationSeconds = seconds;
  m.recordingStatus = recorded ? QStringLiteral("ready") : QStringLiteral("none");
  return m;
}

}  // namespace

void tourMeetings(const std::function<void()>& settle, const std::function<void(const char* name)>& stop) {
  auto* nav = Navigator::main();
  if (!nav) return;
  nav->push(QStringLiteral("/meetings"));
  settle();
  // Looked up only after the route was pushed and settled. Without a controller the tour ends here
  // and draws nothing.
  auto* meetings = Registry::instance().find<MeetingsController>();
  if (!meetings) return;
  const QDateTime now = DateTime::now().toQDateTime().toLocalTime();
  const QDate tomorrow = now.date().addDays(1);
  // The live meeting has no title, so the picture also shows how such a row is labelled.
  meetings->upcomingMeetings.set({meeting(41, "Team stand-up", "scheduled", QDateTime(tomorrow, QTime(9, 30))),
                                  meeting(42, "Product demo", "scheduled", QDateTime(tomorrow.addDays(1), QTime(14, 0))),
                                  meeting(43, "", "live", now)});
  meetings->showJoinWithUrl.set(true);
  settle();
  Toast::clear();
  stop("meetings_upcoming");

  meetings->upcomingMeetings.set({});
  meetings->showJoinWithUrl.set(false);
  settle();
  Toast::clear();
  stop("meetings_empty");

  TeamChatUserModel bo;
  bo.id = 4;
  bo.name = QStringLiteral("Bo Lin");
  bo.email = QStringLiteral("bo@example.com");
  TeamChatUserModel eli;
  eli.id = 5;
  eli.name = QStringLiteral("Eli Brooks");
  // The callback answers false without sending anything, so the sheet cannot schedule a meeting.
  // The task is kept in `sheet` while the sheet is open.
  auto sheet = ScheduleMeetingSheet::show({bo, eli}, [](MeetingScheduleRequest) -> QCoro::Task<bool> { co_return false; });
  settle();
  stop("meetings_schedule_sheet");
  // The sheet may not be there, hence the check.
  if (ScheduleMeetingSheet* open = ScheduleMeetingSheet::current()) open->close();
  settle();

  nav->push(QStringLiteral("/past-meetings"));
  QList<ScheduledMeeting> past;
  const char* titles[] = {"Weekly sync", "Design review", "Customer onboarding", "Sprint planning", "Retrospective"};
  // One meeting a day going back from yesterday, each 7 minutes longer than the last: 15 minutes
  // for the first, 900 + 420 * 4 = 2580 seconds or 43 minutes for the fifth. The first, third and
  // fifth have a recording.
  for (int i = 0; i < 5; ++i)
    past << ended(300 + i, titles[i], QDateTime(now.date().addDays(-1 - i), QTime(10, 0)), 900 + 420 * i, i % 2 == 0);
  meetings->pastMeetingList.set(past);
  // Five rows of a total of 25, so the status row shows a list that is only partly loaded.
  meetings->pastTotal.set(25);
  meetings->isLoadingPast.set(false);
  settle();
  Toast::clear();
  stop("meetings_past");
  nav->back();
  nav->back();
  settle();
}

}  // namespace tolvane::test

#pragma once

// The meetings tab's controller, shared by the tab and the past meetings list: the upcoming meetings, the
// instant start and the joins (handed to the meeting room through MeetingJoiner), invite links, cancelling
// a meeting the user hosts, scheduling, and the paged, searchable past meetings. One instance per account;
// a start or join is refused while a phone call rings or runs.

#include "core/observable.h"
#include "models/meeting_model.h"
#include "models/team_chat_user_model.h"
#include "services/meetings/meetings_service.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace tolvane {

class MeetingsController : public QObject {
  Q_OBJECT
 public:
  // Starts loading the upcoming meetings without waiting.
  MeetingsController();

  ObservableList<ScheduledMeeting> upcomingMeetings;
  Observable<bool> isLoadingUpcoming{false};
  Observable<bool> isStarting{false};
  Observable<bool> isJoining{false};
  Observable<std::optional<qint64>> joiningMeetingId;
  Observable<std::optional<qint64>> cancellingMeetingId;
  Observable<bool> isScheduling{false};
  Observable<bool> isLoadingOrgUsers{false};
  ObservableList<TeamChatUserModel> orgUsers;
  Observable<bool> showJoinWithUrl{false};
  Observable<QString> joinLink;
  // Asks the screen to focus the link field.
  Observable<int> focusJoinLinkRequest{0};

  ObservableList<ScheduledMeeting> pastMeetingList;
  Observable<bool> isLoadingPast{false};
  Observable<bool> isLoadingMorePast{false};
  Observable<bool> hasMorePast{true};
  int nextPastPage = 1;
  Observable<qint64> pastTotal{0};
  Observable<bool> isPastSearchOpen{false};
  Observable<QString> pastSearchQuery;

  QCoro::Task<> loadUpcomingMeetings();
  QCoro::Task<> startMeeting();
  QCoro::Task<> joinMeeting();
  QCoro::Task<> joinScheduledMeeting(ScheduledMeeting meeting);
  void copyMeetingLink(const ScheduledMeeting& meeting);
  QCoro::Task<> cancelScheduledMeeting(ScheduledMeeting meeting);
  // Loads the colleagues once, then opens the schedule sheet; completes when it closes.
  QCoro::Task<> openScheduleSheetReady();
  // True when the meeting was scheduled.
  QCoro::Task<bool> scheduleMeeting(MeetingScheduleRequest request);
  void toggleJoinWithUrl();

  // Clears the search, starts a fresh load and shows the list; completes when the user is back.
  QCoro::Task<> onPastMeetingsTap();
  QCoro::Task<> loadPastMeetings(bool reset);
  QList<ScheduledMeeting> filteredPastMeetings() const;
  void openPastSearch();
  void clearPastSearch();
  void onPastSearchChanged(const QString& text);
  void openMeetingDetail(const ScheduledMeeting& meeting);

  // Whether this row's meeting is being joined or cancelled; a meeting without an id never is.
  bool isJoiningMeeting(const ScheduledMeeting& meeting) const;
  bool isCancellingMeeting(const ScheduledMeeting& meeting) const;

  // The signed-in user's id, none when nobody is signed in.
  static std::optional<qint64> signedInUserId();

 private:
  bool busy() const;
  bool callBlocksMeeting() const;
  // True when the start or join may go on; otherwise the call toast is shown.
  bool passesCallGuard(const char* toastKey) const;
  QCoro::Task<> ensureOrgUsersLoaded();
  void reloadUpcomingLater();

  // Grows with every reset of the past list: a page that arrives under an older number is dropped.
  int pastGeneration_ = 0;
};

}  // namespace tolvane

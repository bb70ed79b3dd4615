#pragma once

// The meetings endpoint: the organisation's meetings (pages of a list, instant and scheduled meetings, a
// meeting's detail, its waiting list, admission, cancel, complete and recording) and the public paths of a
// meeting (its info, the guest admission check, leaving the waiting room). Failures reach the caller as
// DataException: the server's own text unchanged, anything else as the operation's translated failure text.
// The join calls and the room connection live with the room, not here.

#include "models/meeting_model.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tolvane {

// An invitation of a scheduled meeting: by e-mail, by colleague, or both.
struct MeetingInvite {
  QString email;
  std::optional<qint64> userId;
  bool operator==(const MeetingInvite&) const = default;
};

struct MeetingScheduleRequest {
  QString title;
  DateTime scheduledAt;
  QString passcode;
  QList<MeetingInvite> invites;
  bool waitingRoom = false;
  bool allowGuests = true;
  bool allowScreenShare = true;
  bool muteOnEntry = false;
  qint64 maxParticipants = 50;

  // The request body, members in the order the endpoint documents them; the time in UTC.
  Json toJson() const;
};

struct MeetingInfo {
  bool requiresPasscode = false;
  QString title;
};

class MeetingsService {
 public:
  static MeetingsService& instance();

  static constexpr int kPageSize = 20;

  QCoro::Task<MeetingsListPage> listMeetings(int page, QString status);
  QCoro::Task<QList<ScheduledMeeting>> listUpcomingMeetings();
  QCoro::Task<MeetingsListPage> listPastMeetings(int page);
  // The created meeting, with the signed-in user as its host unless the reply names one. It is also kept
  // as the current session.
  QCoro::Task<MeetingSession> createInstantMeeting(QString title);
  QCoro::Task<ScheduledMeeting> scheduleMeeting(MeetingScheduleRequest request);
  QCoro::Task<MeetingDetail> getMeetingDetail(qint64 meetingId);
  // Only those not admitted yet.
  QCoro::Task<QList<WaitingParticipant>> listWaitingParticipants(qint64 meetingId);
  QCoro::Task<> admitParticipant(QString identity, qint64 meetingId);
  QCoro::Task<> cancelMeeting(qint64 meetingId);
  QCoro::Task<> completeMeeting(qint64 meetingId);
  // Whether recording runs now.
  QCoro::Task<bool> setRecording(qint64 meetingId, bool start);
  QCoro::Task<QString> getMeetingRecordingUrl(qint64 meetingId);
  // None on any failure.
  QCoro::Task<std::optional<MeetingInfo>> getMeetingInfo(QString slug);
  // Never fails: a failed check answers admitted (`admitOnError`) or waiting. The join proof is the
  // guest's own credential for the check, sent in a header, never logged.
  QCoro::Task<MeetingAdmission> checkAdmission(QString slug, std::optional<QString> identity = std::nullopt,
                                               QString joinProof = {}, bool admitOnError = true);
  // Never fails; a failure is logged.
  QCoro::Task<> leaveWaitingRoom(QString slug, QString identity, QString joinProof);

  // The unwrapped reply object: "data" when that is an object, else the body when it is an object.
  static const Json* dataMap(const Json& body);
  // The first list among the body, its "data", "data"."rows" (or "data"."data"), and "rows"; empty if none.
  static Json listFromResponse(const Json& body);
};

}  // namespace tolvane

#pragma once

// What the meetings endpoint returns: the meetings list and its pages, a meeting's detail with settings
// and notes, the session of a join with the media-server credentials, the waiting-room admission answer
// and a guest waiting to be admitted. The readers never fail; many fields are read under alias keys (the
// first key present and not null decides).

#include "models/json_read.h"

namespace tolvane {

struct ScheduledMeeting {
  std::optional<qint64> id;
  std::optional<qint64> hostUserId;
  QString hostName;
  QString title;
  QString slug;
  QString joinCode;
  QString meetUrl;  // on the meetings origin; the public link of the slug when the reply has none
  std::optional<DateTime> scheduledAt;
  std::optional<DateTime> startedAt;
  std::optional<DateTime> endedAt;
  std::optional<qint64> durationSeconds;
  QString status;
  QString type;
  bool requiresPasscode = false;
  QString recordingStatus;  // "ready", "true", "false", or a processing state as the backend names it

  static ScheduledMeeting fromJson(const Json& json);
  bool operator==(const ScheduledMeeting&) const = default;

  bool hasRecording() const;
  // The link to share: `meetUrl` with the join code added when it lacks one.
  QString inviteLink() const;
  QString joinTarget() const;
  bool canJoin() const;
  // Only the host, and only while the meeting has not started or ended.
  bool canCancelAs(std::optional<qint64> userId) const;
  QString statusLabel() const;
  QString typeLabel() const;
  QString displayRecording() const;
  // Local "2024-03-05 09:07 PM"; empty without a time.
  QString displayWhen() const;
  QString displayStartedWhen() const;
  QString displayEndedWhen() const;
  // "1h 05m", "5m 03s", "45s"; empty without a positive duration.
  QString displayDuration() const;
};

struct MeetingSettings {
  bool waitingRoom = false;
  bool allowGuests = true;
  bool allowScreenShare = true;
  bool muteOnEntry = false;
  bool lockRoom = false;
  bool recordingEnabled = false;
  qint64 maxParticipants = 50;

  // None, or anything that is not an object, gives the defaults.
  static MeetingSettings fromJson(const Json* settings);
  bool operator==(const MeetingSettings&) const = default;
};

struct MeetingDetail {
  ScheduledMeeting meeting;
  MeetingSettings settings;
  QString hostEmail;
  QString notes;

  static MeetingDetail fromJson(const Json& json);
  bool operator==(const MeetingDetail&) const = default;
};

struct MeetingsListPage {
  QList<ScheduledMeeting> items;
  qint64 page = 1;
  qint64 limit = 20;
  qint64 count = 0;

  // The object entries of `entries` in reply order; "page", "limit" and "count" of `data`, each an integer
  // or an integer text, else the page asked for, 20 and 0.
  static MeetingsListPage read(const Json& entries, const Json& data, qint64 requestedPage);
  bool operator==(const MeetingsListPage&) const = default;
};

// A join, start or exchange answer. `token` is a room credential: never log it.
struct MeetingSession {
  std::optional<qint64> meetingId;
  std::optional<qint64> hostUserId;
  QString title;
  QString slug;
  QString joinCode;
  QString meetUrl;
  bool waitingRoomEnabled = false;
  QString role;
  QString livekitUrl;
  QString token;
  QString roomName;

  static MeetingSession fromJson(const Json& json);
  bool operator==(const MeetingSession&) const = default;

  // A value given replaces the field; none keeps it. Slug, join code and link are always kept.
  struct Changes {
    std::optional<qint64> meetingId;
    std::optional<QString> title;
    std::optional<bool> waitingRoomEnabled;
    std::optional<QString> role;
    std::optional<QString> livekitUrl;
    std::optional<QString> token;
    std::optional<QString> roomName;
    std::optional<qint64> hostUserId;
  };
  MeetingSession copyWith(const Changes& changes) const;

  bool isHostRole() const;
  bool hasLiveKitCredentials() const { return !livekitUrl.isEmpty() && !token.isEmpty(); }
  bool canExchange() const { return !slug.isEmpty() && !joinCode.isEmpty(); }
};

struct MeetingAdmission {
  bool admitted = false;
  bool waitingRoom = false;
  std::optional<RawJson> session;

  // None, or anything that is not an object, gives "not admitted, no waiting room, no session".
  static MeetingAdmission fromJson(const Json* data);
  bool operator==(const MeetingAdmission&) const = default;
};

struct WaitingParticipant {
  std::optional<qint64> id;
  std::optional<qint64> meetingId;
  std::optional<qint64> userId;
  QString guestName;
  QString livekitIdentity;
  QString role;
  std::optional<DateTime> admittedAt;
  std::optional<DateTime> joinedAt;

  static WaitingParticipant fromJson(const Json& json);
  bool operator==(const WaitingParticipant&) const = default;

  QString displayName() const;
  QString identity() const;
};

}  // namespace tolvane

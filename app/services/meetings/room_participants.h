#pragma once

// The room as the screens see it: participants, their track publications and why a session ended, in the
// client's own terms. The signalling protocol's messages and enums stay inside services/meetings, which
// converts them when it reads a reply (room_model.h).

#include <QString>
#include <QVector>

namespace tolvane {

enum class TrackKind { Audio, Video, Data };

enum class TrackSource { Unknown, Camera, Microphone, ScreenShare, ScreenShareAudio };

// Why the server or the connection ended a session.
enum class RoomLeaveReason {
  Unknown,
  ClientInitiated,
  DuplicateIdentity,
  ServerShutdown,
  ParticipantRemoved,
  RoomDeleted,
  StateMismatch,
  JoinFailure,
  Migration,
  SignalClose,
  RoomClosed,
  UserUnavailable,
  UserRejected,
  SipTrunkFailure,
  ConnectionTimeout,
  MediaFailure,
  AgentError,
};

// The reason as the server names it ("ROOM_DELETED"), for the log.
QString roomLeaveReasonName(RoomLeaveReason reason);

struct TrackPublication {
  QString sid;
  QString name;
  TrackKind type = TrackKind::Audio;
  TrackSource source = TrackSource::Unknown;
  bool muted = false;
  bool operator==(const TrackPublication&) const = default;
};

struct RoomParticipant {
  QString sid;
  QString identity;
  QString name;
  QString metadata;
  QVector<TrackPublication> tracks;
  float audioLevel = 0;
  bool speaking = false;

  const TrackPublication* track(const QString& trackSid) const;
};

}  // namespace tolvane

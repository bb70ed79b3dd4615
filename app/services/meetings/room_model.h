#pragma once

// What this client knows of a media-server room: the room itself (name, recording flag), the local
// participant and the remote ones with their track publications, and the active speakers. It is fed the
// server's signalling replies and announces each change; it holds no connection of its own.

#include "services/meetings/protocol/livekit_rtc.pb.h"
#include "services/meetings/room_participants.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <optional>

namespace tolvane {

class RoomModel : public QObject {
  Q_OBJECT

 public:
  explicit RoomModel(QObject* parent = nullptr);

  // Starts over from the server's answer to a join.
  void join(const livekit::JoinResponse& join);
  // Applies one reply of the server; replies that do not concern the room are ignored.
  void apply(const livekit::SignalResponse& response);

  QString roomName() const { return roomName_; }
  QString roomSid() const { return roomSid_; }
  bool isRecording() const { return recording_; }
  const RoomParticipant& local() const { return local_; }
  const QVector<RoomParticipant>& remotes() const { return remotes_; }
  const RoomParticipant* remoteBySid(const QString& sid) const;
  const RoomParticipant* remoteByIdentity(const QString& identity) const;
  // Sids of the participants speaking now, loudest first.
  QStringList activeSpeakers() const { return activeSpeakers_; }
  // Our own track's mute flag as we set it; announced like any mute change.
  void setLocalMuted(const QString& trackSid, bool muted);
  // Our own track is gone the moment we stop publishing it; the server's word on it then finds nothing.
  void removeLocalTrack(const QString& trackSid);
  // The newest token the server handed out; empty until it refreshes the join token.
  QString refreshedToken() const { return refreshedToken_; }

 Q_SIGNALS:
  void participantConnected(const tolvane::RoomParticipant& participant);
  void participantDisconnected(const tolvane::RoomParticipant& participant);
  void trackPublished(const QString& participantSid, const tolvane::TrackPublication& track);
  void trackUnpublished(const QString& participantSid, const tolvane::TrackPublication& track);
  void trackMuteChanged(const QString& participantSid, const tolvane::TrackPublication& track);
  // The local track a publish request with this client id asked for now has its sid.
  void localTrackPublished(const QString& cid, const tolvane::TrackPublication& track);
  // The server (a moderator) asks this client to mute or unmute one of its own tracks.
  void localMuteRequested(const QString& trackSid, bool muted);
  void activeSpeakersChanged(const QStringList& sids);
  void recordingChanged(bool recording);
  void tokenRefreshed();
  void leaveRequested(livekit::DisconnectReason reason, bool canReconnect);
  void changed();

 private:
  void updateParticipant(const livekit::ParticipantInfo& info);
  void updateSpeakers(const livekit::SpeakersChanged& speakers);
  void setRoom(const livekit::Room& room);
  void diffTracks(const RoomParticipant& before, const RoomParticipant& after);
  RoomParticipant* findRemote(const QString& sid);

  QString roomName_;
  QString roomSid_;
  bool recording_ = false;
  RoomParticipant local_;
  QVector<RoomParticipant> remotes_;
  QStringList activeSpeakers_;
  QString refreshedToken_;
};

RoomParticipant readParticipant(const livekit::ParticipantInfo& info);

// The protocol's values in the room's own terms.
TrackKind roomTrackKind(livekit::TrackType type);
TrackSource roomTrackSource(livekit::TrackSource source);
RoomLeaveReason roomLeaveReason(livekit::DisconnectReason reason);

}  // namespace tolvane

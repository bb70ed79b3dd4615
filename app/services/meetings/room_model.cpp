/*
 * Keeps a picture of the room from the server's signalling messages and announces how it differs
 * from before. A join replaces the whole picture; later messages enter through apply(), which
 * passes participants, speakers and room data to helpers that compare old with new and emit the
 * specific signals. A closing changed() then tells listeners to read the picture again, except for
 * messages that return early because they alter nothing a view shows. Protocol values are
 * converted on the way in, so the stored participants and tracks carry only the client's own
 * types.
 */
#include "services/meetings/room_model.h"

#include "services/meetings/signal_messages.h"

namespace tolvane {

namespace {

TrackPublication readTrack(const livekit::TrackInfo& info) {
  TrackPublication track;
  track.sid = signal::text(info.sid());
  track.name = signal::text(info.name());
  track.type = roomTrackKind(info.type());
  track.source = roomTrackSource(info.source());
  track.muted = info.muted();
  return track;
}

struct LeaveReasonPair {
  RoomLeaveReason room;
  livekit::DisconnectReason wire;
};

// One table serves both directions: roomLeaveReason() searches it by wire value and
// roomLeaveReasonName() by room value. Each reason stands on one row, so the two lookups are
// inverse. A new reason needs a row here, or it reads as Unknown in one direction and is logged as
// UNKNOWN_REASON in the other.
constexpr LeaveReasonPair kLeaveReasons[] = {
    {RoomLeaveReason::Unknown, livekit::UNKNOWN_REASON},
    {RoomLeaveReason::ClientInitiated, livekit::CLIENT_INITIATED},
    {RoomLeaveReason::DuplicateIdentity, livekit::DUPLICATE_IDENTITY},
    {RoomLeaveReason::ServerShutdown, livekit::SERVER_SHUTDOWN},
    {RoomLeaveReason::ParticipantRemoved, livekit::PARTICIPANT_REMOVED},
    {RoomLeaveReason::RoomDeleted, livekit::ROOM_DELETED},
    {RoomLeaveReason::StateMismatch, livekit::STATE_MISMATCH},
    {RoomLeaveReason::JoinFailure, livekit::JOIN_FAILURE},
    {RoomLeaveReason::Migration, livekit::MIGRATION},
    {RoomLeaveReason::SignalClose, livekit::SIGNAL_CLOSE},
    {RoomLeaveReason::RoomClosed, livekit::ROOM_CLOSED},
    {RoomLeaveReason::UserUnavailable, livekit::USER_UNAVAILABLE},
    {RoomLeaveReason::UserRejected, livekit::USER_REJECTED},
    {RoomLeaveReason::SipTrunkFailure, livekit::SIP_TRUNK_FAILURE},
    {RoomLeaveReason::ConnectionTimeout, livekit::CONNECTION_TIMEOUT},
    {RoomLeaveReason::MediaFailure, livekit::MEDIA_FAILURE},
    {RoomLeaveReason::AgentError, livekit::AGENT_ERROR},
};

}  // namespace

// Audio stands for the protocol's audio value and also for any kind not listed here, so a track
// always gets a usable kind.
TrackKind roomTrackKind(livekit::TrackType type) {
  switch (type) {
    case livekit::VIDEO:
      return TrackKind::Video;
    case livekit::DATA:
      return TrackKind::Data;
    default:
      return TrackKind::Audio;
  }
}

TrackSource roomTrackSource(livekit::TrackSource source) {
  switch (source) {
    case livekit::CAMERA:
      return TrackSource::Camera;
    case livekit::MICROPHONE:
      return TrackSource::Microphone;
    case livekit::SCREEN_SHARE:
      return TrackSource::ScreenShare;
    case livekit::SCREEN_SHARE_AUDIO:
      return TrackSource::ScreenShareAudio;
    default:
      return TrackSource::Unknown;
  }
}

// A reason this client does not know yet (a newer server) reads as unknown.
RoomLeaveReason roomLeaveReason(livekit::DisconnectReason reason) {
  for (const LeaveReasonPair& pair : kLeaveReasons)
    if (pair.wire == reason) return pair.room;
  return RoomLeaveReason::Unknown;
}

QString roomLeaveReasonName(RoomLeaveReason reason) {
  for (const LeaveReasonPair& pair : kLeaveReasons)
    if (pair.room == reason) return QString::fromStdString(livekit::DisconnectReason_Name(pair.wire));
  return QString::fromStdString(livekit::DisconnectReason_Name(livekit::UNKNOWN_REASON));
}

// The pointer leads into `tracks` and is good only until that list changes. Callers that remove
// the track copy it first.
const TrackPublication* RoomParticipant::track(const QString& trackSid) const {
  for (const auto& t : tracks)
    if (t.sid == trackSid) return &t;
  return nullptr;
}

// Fills only what the message carries. Audio level and speaking flag stay at their defaults, so an
// update of a known participant has to carry them over, and the participant's connection state is
// left for the caller to check.
RoomParticipant readParticipant(const livekit::ParticipantInfo& info) {
  RoomParticipant participant;
  participant.sid = signal::text(info.sid());
  participant.identity = signal::text(info.identity());
  participant.name = signal::text(info.name());
  participant.metadata = signal::text(info.metadata());
  for (const auto& track : info.tracks()) participant.tracks.append(readTrack(track));
  return participant;
}

RoomModel::RoomModel(QObject* parent) : QObject(parent) {}

// Clears what belonged to the previous session before reading the new one. Those already in the
// room are not announced one by one: no participantConnected or trackPublished is emitted, so
// listeners read local() and remotes() when changed() arrives.
void RoomModel::join(const livekit::JoinResponse& join) {
  remotes_.clear();
  activeSpeakers_.clear();
  refreshedToken_.clear();
  roomName_ = signal::text(join.room().name());
  roomSid_ = signal::text(join.room().sid());
  recording_ = join.room().active_recording();
  local_ = readParticipant(join.participant());
  for (const auto& other : join.other_participants()) {
    if (other.state() == livekit::ParticipantInfo::DISCONNECTED) continue;
    remotes_.append(readParticipant(other));
  }
  Q_EMIT changed();
}

// Searches the remote participants only, never the local one. The pointer is valid until the list
// next changes.
const RoomParticipant* RoomModel::remoteBySid(const QString& sid) const {
  for (const auto& p : remotes_)
    if (p.sid == sid) return &p;
  return nullptr;
}

const RoomParticipant* RoomModel::remoteByIdentity(const QString& identity) const {
  for (const auto& p : remotes_)
    if (p.identity == identity) return &p;
  return nullptr;
}

RoomParticipant* RoomModel::findRemote(const QString& sid) {
  for (auto& p : remotes_)
    if (p.sid == sid) return &p;
  return nullptr;
}

void RoomModel::apply(const livekit::SignalResponse& response) {
  switch (response.message_case()) {
    case livekit::SignalResponse::kJoin:
      join(response.join());
      return;
    case livekit::SignalResponse::kUpdate:
      // A batch emits its specific signals per participant, but a single changed() follows for the
      // whole message.
      for (const auto& info : response.update().participants()) updateParticipant(info);
      break;
    case livekit::SignalResponse::kSpeakersChanged:
      updateSpeakers(response.speakers_changed());
      break;
    case livekit::SignalResponse::kRoomUpdate:
      setRoom(response.room_update().room());
      break;
    case livekit::SignalResponse::kMute:
      // Only passes the request on. The stored flag stays as it is until setLocalMuted() is
      // called, which is why changed() is skipped.
      Q_EMIT localMuteRequested(signal::text(response.mute().sid()), response.mute().muted());
      return;
    case livekit::SignalResponse::kTrackPublished: {
      const auto track = readTrack(response.track_published().track());
      // The track may already be listed, for example from a participant update that came first.
      // Removing its sid before appending replaces the entry instead of doubling it.
      local_.tracks.removeIf([&](const TrackPublication& t) { return t.sid == track.sid; });
      local_.tracks.append(track);
      Q_EMIT localTrackPublished(signal::text(response.track_published().cid()), track);
      break;
    }
    case livekit::SignalResponse::kTrackUnpublished: {
      const QString sid = signal::text(response.track_unpublished().track_sid());
      const auto* track = local_.track(sid);
      // Nothing is found when removeLocalTrack() has already dropped the track, so its end is not
      // announced twice.
      if (!track) return;
      // Copied because removeIf() below invalidates the pointer, while the signal still needs the
      // track's data.
      const TrackPublication gone = *track;
      local_.tracks.removeIf([&](const TrackPublication& t) { return t.sid == sid; });
      Q_EMIT trackUnpublished(local_.sid, gone);
      break;
    }
    case livekit::SignalResponse::kRefreshToken:
      refreshedToken_ = signal::text(response.refresh_token());
      Q_EMIT tokenRefreshed();
      return;
    case livekit::SignalResponse::kLeave:
      // Either sign is enough to allow a reconnect: with can_reconnect false but an action of
      // RESUME the result is true. Only a false flag together with DISCONNECT gives false.
      Q_EMIT leaveRequested(response.leave().reason(), response.leave().can_reconnect() ||
                                                         response.leave().action() != livekit::LeaveRequest::DISCONNECT);
      return;
    default:
      return;
  }
  Q_EMIT changed();
}

void RoomModel::setLocalMuted(const QString& trackSid, bool muted) {
  for (auto& track : local_.tracks) {
    // A track already in the wanted state is passed over, so repeating a call emits nothing.
    if (track.sid != trackSid || track.muted == muted) continue;
    track.muted = muted;
    Q_EMIT trackMuteChanged(local_.sid, track);
    Q_EMIT changed();
    return;
  }
}

void RoomModel::removeLocalTrack(const QString& trackSid) {
  const auto* track = local_.track(trackSid);
  if (!track) return;
  const TrackPublication gone = *track;
  local_.tracks.removeIf([&](const TrackPublication& t) { return t.sid == trackSid; });
  Q_EMIT trackUnpublished(local_.sid, gone);
  Q_EMIT changed();
}

// Handles one participant in one of four ways: our own entry is replaced, a remote that left is
// removed, an unknown remote is added, and a known one is replaced and compared with its former
// self.
void RoomModel::updateParticipant(const livekit::ParticipantInfo& info) {
  const QString sid = signal::text(info.sid());
  if (sid == local_.sid) {
    RoomParticipant next = readParticipant(info);
    // The message has no speaking data. Without these two lines any metadata or track update would
    // silence a participant who is still talking.
    next.audioLevel = local_.audioLevel;
    next.speaking = local_.speaking;
    const RoomParticipant before = local_;
    local_ = next;
    diffTracks(before, local_);
    return;
  }
  RoomParticipant* known = findRemote(sid);
  if (info.state() == livekit::ParticipantInfo::DISCONNECTED) {
    if (!known) return;
    // Copied before removal, as `known` points into the list being changed.
    const RoomParticipant gone = *known;
    remotes_.removeIf([&](const RoomParticipant& p) { return p.sid == sid; });
    activeSpeakers_.removeAll(sid);
    Q_EMIT participantDisconnected(gone);
    return;
  }
  RoomParticipant next = readParticipant(info);
  if (!known) {
    remotes_.append(next);
    // The participant is announced before its tracks, so a listener already knows the owner when
    // trackPublished arrives.
    Q_EMIT participantConnected(next);
    for (const auto& track : next.tracks) Q_EMIT trackPublished(sid, track);
    return;
  }
  next.audioLevel = known->audioLevel;
  next.speaking = known->speaking;
  // The old state is copied because `known` is overwritten next and diffTracks() needs both sides.
  const RoomParticipant before = *known;
  *known = next;
  diffTracks(before, next);
}

// Compares by sid and looks only at presence and the mute flag. From {A unmuted, B} to {A muted,
// C} it emits a mute change for A, a publication of C and then the end of B. A changed name or
// source gives no signal of its own.
void RoomModel::diffTracks(const RoomParticipant& before, const RoomParticipant& after) {
  for (const auto& track : after.tracks) {
    const auto* old = before.track(track.sid);
    if (!old)
      Q_EMIT trackPublished(after.sid, track);
    else if (old->muted != track.muted)
      Q_EMIT trackMuteChanged(after.sid, track);
  }
  for (const auto& track : before.tracks)
    if (!after.track(track.sid)) Q_EMIT trackUnpublished(after.sid, track);
}

void RoomModel::updateSpeakers(const livekit::SpeakersChanged& speakers) {
  // The message lists changes only: participants it does not name keep their level and flag, and
  // unknown sids are skipped.
  for (const auto& info : speakers.speakers()) {
    const QString sid = signal::text(info.sid());
    RoomParticipant* participant = sid == local_.sid ? &local_ : findRemote(sid);
    if (!participant) continue;
    participant->audioLevel = info.active() ? info.level() : 0.0f;
    participant->speaking = info.active();
  }
  QVector<const RoomParticipant*> speaking;
  if (local_.speaking) speaking.append(&local_);
  for (const auto& p : remotes_)
    if (p.speaking) speaking.append(&p);
  // Loudest first, with ties left in their order of collection, local before remotes. Local at
  // 0.2, X at 0.5 and Y at 0.2 give X, local, Y, so equal levels do not make the list flicker.
  std::stable_sort(speaking.begin(), speaking.end(),
                   [](const RoomParticipant* a, const RoomParticipant* b) { return a->audioLevel > b->audioLevel; });
  QStringList sids;
  for (const auto* p : speaking) sids.append(p->sid);
  // Levels may move without changing the order; then activeSpeakersChanged stays silent and only
  // the changed() of apply() follows.
  if (sids == activeSpeakers_) return;
  activeSpeakers_ = sids;
  Q_EMIT activeSpeakersChanged(sids);
}

void RoomModel::setRoom(const livekit::Room& room) {
  // An empty name or sid leaves the known one in place. The recording flag has no such blank state
  // and is taken as sent.
  if (!room.name().empty()) roomName_ = signal::text(room.name());
  if (!room.sid().empty()) roomSid_ = signal::text(room.sid());
  if (room.active_recording() == recording_) return;
  recording_ = room.active_recording();
  Q_EMIT recordingChanged(recording_);
}

}  // namespace tolvane

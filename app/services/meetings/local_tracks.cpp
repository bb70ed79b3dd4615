/*
 * Opens, publishes, mutes and stops the local microphone, camera and screen share. A publish opens
 * the capture, sends an add-track request under a client id and waits for the server's track sid,
 * which `published` delivers. A stored sid marks a track as published: from then on the microphone
 * and camera are only muted and unmuted, while the screen share is withdrawn. Waits can outlast
 * the connection or this object, so the code after them checks again before going on. At the end
 * of a session the captures are to be released before the waiting publishes are abandoned, so that
 * a resumed publish finds its capture gone.
 */
#include "services/meetings/local_tracks.h"

#include "base/random.h"
#include "core/clock.h"
#include "core/utils/app_logger.h"
#include "platform/rtc/media_devices.h"
#include "services/meetings/media_room.h"
#include "services/meetings/room_model.h"
#include "services/meetings/signal_client.h"
#include "services/meetings/signal_messages.h"

#include <QPointer>

namespace tolvane {

LocalTracks::LocalTracks(SignalClient& signal, RoomTransports& transports, RoomModel& model, Room room)
    : signal_(signal), transports_(transports), model_(model), room_(std::move(room)) {
  // Both callbacks are called later without a check, so a missing one stops the program here,
  // where the mistake is visible.
  if (!room_.connected) qFatal("LocalTracks: the room has no connected");
  if (!room_.changed) qFatal("LocalTracks: the room has no changed");
}

LocalTracks::~LocalTracks() = default;

void LocalTracks::published(const QString& cid, const QString& trackSid) {
  // `take` on an unknown client id yields a fresh completion that nobody waits for, so a stray
  // answer has no effect.
  pendingPublishes_.take(cid).complete(trackSid);
}

// Completing without a value gives the waiting `publishTrack` an empty sid, which its callers
// treat as a failed publish.
void LocalTracks::abandonPublishes() {
  for (const Completion& pending : pendingPublishes_) pending.complete();
  pendingPublishes_.clear();
}

// Stops the captures without telling the server or the model, as the session is ending anyway.
void LocalTracks::release() {
  if (microphone_) microphone_->stop();
  microphone_.reset();
  for (LocalVideo* video : {&camera_, &screen_}) {
    if (video->track) {
      // Our handler is removed before the stop, so the track's own end is not taken for a source
      // that failed.
      video->track->disconnect(this);
      video->track->stop();
    }
    *video = {};
  }
}

rtc::TrackPtr LocalTracks::videoTrack(const QString& trackSid) const {
  // A slot that is not published has an empty sid too, so an empty argument would otherwise match
  // it.
  if (trackSid.isEmpty()) return nullptr;
  if (trackSid == camera_.sid) return camera_.track;
  if (trackSid == screen_.sid) return screen_.track;
  return nullptr;
}

// A server request is carried out like a switch of our own, unmuting included. A request for the
// state already in force sends nothing, and a sid that matches no local track is ignored.
void LocalTracks::muteRequested(const QString& trackSid, bool muted) {
  if (trackSid.isEmpty()) return;
  for (const VideoSlot slot : {VideoSlot::Camera, VideoSlot::ScreenShare}) {
    const LocalVideo& video = localVideo(slot);
    if (video.sid != trackSid) continue;
    logInfo(QStringLiteral("[LiveKitRoom] the server asks to ") + (muted ? QStringLiteral("mute") : QStringLiteral("unmute")) +
            (slot == VideoSlot::Camera ? QStringLiteral(" the camera") : QStringLiteral(" the screen share")));
    if (video.muted != muted) setVideoMuted(slot, muted);
    return;
  }
  if (trackSid != microphoneSid_) return;
  logInfo(QStringLiteral("[LiveKitRoom] the server asks to ") + (muted ? QStringLiteral("mute") : QStringLiteral("unmute")) +
          QStringLiteral(" the microphone"));
  const bool on = !muted;
  if (microphoneOn_ == on) return;
  setMicrophoneLive(on);
  signal_.send(signal::mute(trackSid, muted));
  room_.changed();
}

// Changes only the local side: the flag, the capture and the model. Callers send the mute request
// themselves where one is due and then report the change.
void LocalTracks::setMicrophoneLive(bool on) {
  microphoneOn_ = on;
  // A muted microphone sends silence: the section stays, as the publication does.
  if (microphone_) microphone_->setEnabled(on);
  // Our own publication shows the mute as the others see it.
  if (!microphoneSid_.isEmpty()) model_.setLocalMuted(microphoneSid_, !on);
}

QCoro::Task<QString> LocalTracks::publishTrack(QString cid, QString name, livekit::TrackType type,
                                                livekit::TrackSource source, QSize size) {
  const Completion done;
  // Registered before the request is sent, so the answer always finds its entry. The wait ends
  // with the sid from `published`, or empty through `abandonPublishes` or the timer. No member is
  // used after it, so the caller is the one to check that the object still exists.
  pendingPublishes_.insert(cid, done);
  signal_.send(signal::addTrack(cid, name, type, source, false, size));
  singleShot(kPublishTimeoutMs, this, [done] { done.complete(); });
  const QVariant sid = co_await done;
  co_return sid.toString();
}

// Returns the reason for a failure; an empty text means that `microphone_` holds the open capture.
// A stream without an audio track keeps the initial reason.
QCoro::Task<QString> LocalTracks::openMicrophone() {
  QPointer<LocalTracks> self(this);
  QVariantMap constraints;
  constraints.insert(QString::fromLatin1("audio"), true);
  QString failure = QString::fromLatin1("no microphone");
  rtc::StreamPtr stream;
  try {
    stream = co_await rtc::MediaDevices::instance().getUserMedia(constraints);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  const rtc::TrackPtr track = stream && !stream->audioTracks().isEmpty() ? stream->audioTracks().first() : nullptr;
  if (!self) {
    // Nobody is left to own the capture, so it is stopped here; otherwise the device could stay
    // open.
    if (track) track->stop();
    failure = QString::fromLatin1("the room is gone");
  } else if (track) {
    microphone_ = track;
    failure.clear();
  }
  co_return failure;
}

void LocalTracks::releaseMicrophone() {
  transports_.setMicrophone(nullptr);
  if (microphone_) microphone_->stop();
  microphone_.reset();
}

QCoro::Task<> LocalTracks::setMicrophoneEnabled(bool enabled) {
  // Switching off what was never published needs neither a connection nor a request.
  if (microphoneSid_.isEmpty() && !enabled) {
    microphoneOn_ = false;
    co_return;
  }
  requireConnected("microphone");
  if (microphoneSid_.isEmpty()) {
    // A second call during the waits below would open another capture, so it is refused.
    if (microphonePublishing_) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the microphone is being published"));
    microphonePublishing_ = true;
    QPointer<LocalTracks> self(this);
    const QString failure = co_await openMicrophone();
    if (!self) co_return;
    microphonePublishing_ = false;
    if (!failure.isEmpty())
      throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the microphone could not be opened: ") + failure);
    // A disconnect while the device was opening ran `release` before this capture was stored, so
    // it has to be stopped here.
    if (!room_.connected()) {
      releaseMicrophone();
      throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("microphone: the room is not connected"));
    }
    // Attached before the request, because the client id of the publish is the transports' own
    // microphone track id. Video goes the other way: it gets a fresh id and is attached once the
    // sid is known.
    transports_.setMicrophone(microphone_);
    microphonePublishing_ = true;
    const QString sid = co_await publishTrack(transports_.microphoneTrackId(), QStringLiteral("microphone"),
                                              livekit::AUDIO, livekit::MICROPHONE);
    if (!self) co_return;
    microphonePublishing_ = false;
    if (sid.isEmpty()) {
      releaseMicrophone();
      throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the server did not publish the microphone"));
    }
    // The sid must be stored first, since `setMicrophoneLive` updates the model only when there is
    // one.
    microphoneSid_ = sid;
    setMicrophoneLive(true);
    room_.changed();
    co_return;
  }
  if (microphoneOn_ == enabled) co_return;
  setMicrophoneLive(enabled);
  signal_.send(signal::mute(microphoneSid_, !enabled));
  room_.changed();
}

QCoro::Task<> LocalTracks::setCameraEnabled(bool enabled) {
  // Once published the camera is muted and unmuted: its publication, and everyone's subscription to it, stay.
  if (!enabled) {
    if (!camera_.sid.isEmpty() && !camera_.muted) setVideoMuted(VideoSlot::Camera, true);
    co_return;
  }
  if (!camera_.sid.isEmpty()) {
    if (camera_.muted) setVideoMuted(VideoSlot::Camera, false);
    co_return;
  }
  QVariantMap video;
  video.insert(QStringLiteral("width"), kCameraSize.width());
  video.insert(QStringLiteral("height"), kCameraSize.height());
  video.insert(QStringLiteral("frameRate"), kCameraFrameRate);
  co_await publishVideo(VideoSlot::Camera, video);
}

// Unlike the camera, a share that is switched off is unpublished, and the next one opens a new
// capture. Enabling during a running share returns without reading the constraints, so a change of
// source needs a switch-off first.
QCoro::Task<> LocalTracks::setScreenShareEnabled(bool enabled, QVariantMap constraints) {
  if (!enabled) {
    unpublishVideo(VideoSlot::ScreenShare);
    co_return;
  }
  if (!screen_.sid.isEmpty()) co_return;
  co_await publishVideo(VideoSlot::ScreenShare, constraints);
}

// Works as `openMicrophone` does, storing the track in its slot. Camera constraints are wrapped
// under "video", while those for a display are passed as they are.
QCoro::Task<QString> LocalTracks::openVideo(VideoSlot slot, QVariantMap constraints) {
  QPointer<LocalTracks> self(this);
  QString failure = QString::fromLatin1("no video source");
  rtc::StreamPtr stream;
  try {
    if (slot == VideoSlot::Camera) {
      QVariantMap request;
      request.insert(QStringLiteral("video"), constraints);
      stream = co_await rtc::MediaDevices::instance().getUserMedia(request);
    } else {
      stream = co_await rtc::MediaDevices::instance().getDisplayMedia(constraints);
    }
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  const rtc::TrackPtr track = stream && !stream->videoTracks().isEmpty() ? stream->videoTracks().first() : nullptr;
  if (!self) {
    if (track) track->stop();
    failure = QString::fromLatin1("the room is gone");
  } else if (track) {
    localVideo(slot).track = track;
    failure.clear();
  }
  co_return failure;
}

QCoro::Task<> LocalTracks::publishVideo(VideoSlot slot, QVariantMap constraints) {
  const bool camera = slot == VideoSlot::Camera;
  const QString what = camera ? QStringLiteral("camera") : QStringLiteral("screen share");
  requireConnected(camera ? "camera" : "screen share");
  if (localVideo(slot).busy) throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the ") + what + QStringLiteral(" is being published"));
  // Guards the slot during both waits, opening and publishing, so that two calls cannot fill it at
  // once. It is cleared before each throw that follows, so a failed attempt can be repeated.
  localVideo(slot).busy = true;
  QPointer<LocalTracks> self(this);
  const QString failure = co_await openVideo(slot, constraints);
  if (!self) co_return;
  localVideo(slot).busy = false;
  if (!failure.isEmpty())
    throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the ") + what + QStringLiteral(" could not be opened: ") + failure);
  // The slot has no sid yet, so this only stops the capture and leaves the transports and the
  // model alone.
  if (!room_.connected()) {
    unpublishVideo(slot);
    throw MediaRoomError(MediaRoomFailure::Other, what + QStringLiteral(": the room is not connected"));
  }
  const QString cid = base::randomUuidText();
  const QSize size(localVideo(slot).track->videoSource().maxWidth, localVideo(slot).track->videoSource().maxHeight);
  localVideo(slot).busy = true;
  const QString name = camera ? QStringLiteral("camera") : QStringLiteral("screen");
  const livekit::TrackSource source = camera ? livekit::CAMERA : livekit::SCREEN_SHARE;
  const QString sid = co_await publishTrack(cid, name, livekit::VIDEO, source, size);
  if (!self) co_return;
  localVideo(slot).busy = false;
  // A disconnect meanwhile released the capture.
  if (sid.isEmpty() || !localVideo(slot).track || !room_.connected()) {
    unpublishVideo(slot);
    throw MediaRoomError(MediaRoomFailure::Other, QStringLiteral("the server did not publish the ") + what);
  }
  localVideo(slot).sid = sid;
  localVideo(slot).muted = false;
  transports_.setVideo(slot, localVideo(slot).track, cid);
  // A source that fails while sent (a camera unplugged, a shared window closed) ends the publication.
  QObject::connect(localVideo(slot).track.get(), &rtc::MediaStreamTrack::endedChanged, this, [this, slot, sid] {
    const LocalVideo& video = localVideo(slot);
    // The captured sid ties the handler to this publication: a late signal finds another or an
    // empty sid in the slot and is ignored.
    if (video.sid != sid || !video.track || !video.track->ended()) return;
    logWarning(QStringLiteral("[LiveKitRoom] the ") +
               (slot == VideoSlot::Camera ? QStringLiteral("camera") : QStringLiteral("screen share")) +
               QStringLiteral(" source ended"));
    unpublishVideo(slot);
  });
  room_.changed();
}

// Withdraws a published track, or just stops a capture that never got a sid; an empty slot is left
// as it is.
void LocalTracks::unpublishVideo(VideoSlot slot) {
  LocalVideo& video = localVideo(slot);
  // Sid and track are moved out first, so anything the calls below set off already sees an empty
  // slot.
  const QString sid = std::exchange(video.sid, QString());
  const rtc::TrackPtr track = std::exchange(video.track, nullptr);
  video.muted = false;
  if (!sid.isEmpty()) transports_.setVideo(slot, nullptr, {});
  if (track) {
    track->disconnect(this);
    track->stop();
  }
  if (!sid.isEmpty()) model_.removeLocalTrack(sid);
}

// Expects a published slot and does not compare with the current state; callers do that to avoid a
// repeated request.
void LocalTracks::setVideoMuted(VideoSlot slot, bool muted) {
  LocalVideo& video = localVideo(slot);
  if (video.sid.isEmpty()) return;
  video.muted = muted;
  // A muted track sends black: the section and the publication stay.
  if (video.track) video.track->setEnabled(!muted);
  signal_.send(signal::mute(video.sid, muted));
  model_.setLocalMuted(video.sid, muted);
  room_.changed();
}

// Asks the room at the time of the call; `what` becomes the start of the message, as in "camera:
// the room is not connected".
void LocalTracks::requireConnected(const char* what) const {
  if (!room_.connected())
    throw MediaRoomError(MediaRoomFailure::Other, QString::fromLatin1(what) + QStringLiteral(": the room is not connected"));
}

}  // namespace tolvane

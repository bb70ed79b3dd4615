#pragma once

// Participants for the meeting room's tests: a participant with a microphone and a camera (each on, off or
// absent) and optionally a screen share.

#include "services/meetings/room_model.h"

namespace tolvane::test {

enum class Track { On, Off, None };

inline RoomParticipant person(const QString& sid, const QString& name, Track mic = Track::On, Track camera = Track::On,
                              Track screen = Track::None) {
  RoomParticipant p;
  p.sid = sid;
  p.identity = QStringLiteral("user-") + sid;
  p.name = name;
  auto add = [&](Track state, TrackKind type, TrackSource source, const char* suffix) {
    if (state == Track::None) return;
    p.tracks << TrackPublication{.sid = sid + QLatin1String(suffix), .name = {}, .type = type, .source = source,
                                 .muted = state == Track::Off};
  };
  add(mic, TrackKind::Audio, TrackSource::Microphone, "-mic");
  add(camera, TrackKind::Video, TrackSource::Camera, "-cam");
  add(screen, TrackKind::Video, TrackSource::ScreenShare, "-screen");
  return p;
}

}  // namespace tolvane::test

/*
 * Keeps the chosen layout and the pinned sid, and works out whom to show large afresh on each call
 * from the list passed in.
 */
#include "presentation/screens/meeting_room/meeting_layout.h"

#include "presentation/screens/meeting_room/meeting_room_controller.h"

namespace tolvane {

MeetingLayout::MeetingLayout(const MeetingRoomController& room) : room_(room) {}

void MeetingLayout::setLayoutMode(MeetingLayoutMode mode) { layoutMode.set(mode); }

void MeetingLayout::setSpotlightParticipant(const RoomParticipant& participant) {
  spotlightSid.set(participant.sid);
  // Only Auto gives way: pinning while in Tiled or Sidebar stores the sid but keeps that layout.
  if (layoutMode() == MeetingLayoutMode::Auto) layoutMode.set(MeetingLayoutMode::Spotlight);
}

std::optional<RoomParticipant> MeetingLayout::resolveSpotlight(const QVector<RoomParticipant>& list) const {
  if (list.isEmpty()) return std::nullopt;
  // A pin missing from the list falls through to the automatic choice but is not cleared, so it
  // applies again if that sid returns.
  if (const auto& pinned = spotlightSid()) {
    for (const RoomParticipant& p : list)
      if (p.sid == *pinned) return p;
  }
  for (const RoomParticipant& p : list) {
    for (const TrackPublication& t : p.tracks)
      if (t.type == TrackKind::Video && t.source == TrackSource::ScreenShare && !t.muted) return p;
  }
  for (const RoomParticipant& p : list) {
    if (room_.isLocalParticipant(p)) continue;
    for (const TrackPublication& t : p.tracks)
      if (t.source == TrackSource::Camera && !t.muted) return p;
  }
  for (const RoomParticipant& p : list)
    if (!room_.isLocalParticipant(p)) return p;
  return list.first();
}

}  // namespace tolvane

#pragma once

// How the video stage arranges the meeting: the layout the user chose and the participant pinned large.

#include "core/observable.h"
#include "services/meetings/room_participants.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <optional>

namespace tolvane {

class MeetingRoomController;

// How the video stage arranges the participants.
enum class MeetingLayoutMode { Auto, Tiled, Spotlight, Sidebar };

class MeetingLayout : public QObject {
  Q_OBJECT
 public:
  explicit MeetingLayout(const MeetingRoomController& room);

  Observable<MeetingLayoutMode> layoutMode{MeetingLayoutMode::Auto};
  Observable<std::optional<QString>> spotlightSid;

  void setLayoutMode(MeetingLayoutMode mode);
  // Pins the participant; the automatic layout becomes the spotlight layout.
  void setSpotlightParticipant(const RoomParticipant& participant);
  // The participant to show large: the pinned one, a live screen share, the first remote camera, the first
  // remote participant, else the first of the list; none for an empty list.
  std::optional<RoomParticipant> resolveSpotlight(const QVector<RoomParticipant>& participants) const;

 private:
  const MeetingRoomController& room_;
};

}  // namespace tolvane

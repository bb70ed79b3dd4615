#pragma once

// Where the meetings tab hands over to the meeting room: creating and joining a room, showing the room or
// the guest waiting room until the user leaves it, and disconnecting after a failed attempt. The room's
// owner registers the real one in the registry; until then the program's stand-in refuses every start and
// join with a plain message.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <variant>

namespace tolvane {

struct MeetingJoinRequest {
  QString guestName;
  QString target;  // a link or a slug, as the user gave it
  std::optional<QString> passcode;
};

// The meeting holds the user in its waiting room until the host admits them.
struct MeetingWaitingRoomArgs {
  QString slug;
  QString linkOrSlug;
  QString guestName;
  std::optional<QString> passcode;
  QString identity;
  QString joinProof;
};

// What a listed meeting tells the room about itself; empty parts leave the room's own values.
struct MeetingMeta {
  std::optional<qint64> hostUserId;
  std::optional<qint64> meetingId;
  QString role;
  QString title;
};

class MeetingJoiner {
 public:
  virtual ~MeetingJoiner() = default;
  // The registered one, else the stand-in.
  static MeetingJoiner& current();

  // Each throws DataException with a text for the user when it fails.
  virtual QCoro::Task<> createAndConnect(QString title) = 0;
  // Connected (no value) or held in the waiting room.
  virtual QCoro::Task<std::optional<MeetingWaitingRoomArgs>> joinAndConnect(MeetingJoinRequest request) = 0;
  virtual void applyMeetingMeta(const MeetingMeta& meta) = 0;
  // Complete when the user has left the page again.
  virtual QCoro::Task<> showRoom() = 0;
  virtual QCoro::Task<> showWaitingRoom(MeetingWaitingRoomArgs args) = 0;
  virtual QCoro::Task<> disconnect() = 0;
};

// The program's stand-in while rooms are not built.
class UnavailableMeetingJoiner final : public MeetingJoiner {
 public:
  QCoro::Task<> createAndConnect(QString title) override;
  QCoro::Task<std::optional<MeetingWaitingRoomArgs>> joinAndConnect(MeetingJoinRequest request) override;
  void applyMeetingMeta(const MeetingMeta&) override {}
  QCoro::Task<> showRoom() override { co_return; }
  QCoro::Task<> showWaitingRoom(MeetingWaitingRoomArgs) override { co_return; }
  QCoro::Task<> disconnect() override { co_return; }
};

}  // namespace tolvane

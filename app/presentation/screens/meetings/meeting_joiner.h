#pragma once

// Where the meetings tab hands over to the meeting room: creating and joining a room, showing the room or
// the guest waiting room until the user leaves it, and disconnecting after a failed attempt. The program
// fills it with ProgramMeetingJoiner, over the meeting service and the meeting routes; tab tests with their
// own recorder.

#include "core/async.h"

#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QString>
#include <QVariant>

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

  // The route arguments of "/meeting-waiting-room"; the passcode only when there is one.
  QVariant toArguments() const;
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
  // The registered one.
  static MeetingJoiner& current();

  // Each throws DataException with a text for the user when it fails.
  virtual QCoro::Task<> createAndConnect(QString title) = 0;
  // Connected (no value) or held in the waiting room.
  virtual QCoro::Task<std::optional<MeetingWaitingRoomArgs>> joinAndConnect(MeetingJoinRequest request) = 0;
  virtual void applyMeetingMeta(const MeetingMeta& meta) = 0;
  // Complete when the user has left the page again.
  virtual QCoro::Task<> showRoom() = 0;
  // Complete when the user has left the waiting room, and the meeting room it led to.
  virtual QCoro::Task<> showWaitingRoom(MeetingWaitingRoomArgs args) = 0;
  virtual QCoro::Task<> disconnect() = 0;
};

// The program's: the meeting service joins and connects, the meeting routes show the room and the wait.
class ProgramMeetingJoiner final : public MeetingJoiner {
 public:
  QCoro::Task<> createAndConnect(QString title) override;
  QCoro::Task<std::optional<MeetingWaitingRoomArgs>> joinAndConnect(MeetingJoinRequest request) override;
  void applyMeetingMeta(const MeetingMeta& meta) override;
  QCoro::Task<> showRoom() override;
  QCoro::Task<> showWaitingRoom(MeetingWaitingRoomArgs args) override;
  QCoro::Task<> disconnect() override;
};

// The waiting room replaces itself by the meeting room when the guest is admitted; whoever waited for the
// waiting room then waits for that room's page too.
void noteMeetingRoomEntered(const Completion& closed);
std::optional<Completion> takeEnteredMeetingRoom();

}  // namespace tolvane

Q_DECLARE_METATYPE(tolvane::MeetingWaitingRoomArgs)

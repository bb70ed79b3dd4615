/*
 * Walks the live meeting room through its main states and calls `stop` at each one so that the
 * caller can draw it. It swaps the registered media room factory for a scripted one, connects
 * through the real meeting service, then pushes the page and feeds it people, chat, a waiting
 * guest and an ending. Each change is followed by `settle`, because the screen catches up only
 * when queued work runs. At the end the page is popped and the earlier factory, if there was one,
 * is registered again.
 */
#include "meeting_room/meeting_room_tour.h"

#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "meeting_room/fake_media_room.h"
#include "meeting_room/meeting_participants.h"
#include "presentation/screens/meeting_room/meeting_room_controller.h"
#include "presentation/screens/meeting_room/meeting_sheet_views.h"
#include "presentation/screens/meeting_room/meeting_sheets.h"
#include "services/meetings/livekit_meeting_service.h"
#include "presentation/widgets/toast.h"

#include <QLineEdit>
#include <QPointer>

namespace tolvane::test {
namespace {

// The session is a local of the coroutine, so it stays alive in its frame across the wait even
// though the caller does not hold on to the task.
QCoro::Task<> connectRoom() {
  MeetingSession session;
  session.meetingId = 77;
  session.hostUserId = 1;
  session.title = QStringLiteral("Quarterly planning");
  session.slug = QStringLiteral("q-plan");
  session.meetUrl = QStringLiteral("https://meet.example/j/q-plan");
  session.role = QStringLiteral("owner");
  session.livekitUrl = QStringLiteral("wss://127.0.0.1:9");
  session.token = QStringLiteral("tour-token");
  session.roomName = QStringLiteral("room-1");
  co_await LiveKitMeetingService::instance().connect(session);
}

}  // namespace

void tourMeetingRoom(const std::function<void()>& settle, const std::function<void(const char* name)>& stop) {
  Navigator* nav = Navigator::main();
  // Leaves before anything is registered, so there is nothing to undo.
  if (!nav) return;
  Registry& registry = Registry::instance();
  // The scripted room stands in for the media client for this walk only.
  const bool hadFactory = registry.isRegistered<MediaRoomFactory>();
  // Copied by value, since the removal below takes the registered object away.
  MediaRoomFactory previous = hadFactory ? *registry.find<MediaRoomFactory>() : MediaRoomFactory{};
  QPointer<FakeMediaRoom> room;
  registry.remove<MediaRoomFactory>();
  // The factory refers to the local `room`, so it must not stay registered after this function; it
  // is removed again before the return.
  registry.put<MediaRoomFactory>(new MediaRoomFactory([&room]() -> std::unique_ptr<MediaRoom> {
    auto made = std::make_unique<FakeMediaRoom>();
    room = made.get();
    return made;
  }));
  connectRoom();
  // At most ten rounds are given to the join. If no room was made by then, the walk is skipped and
  // only the clean-up runs.
  for (int i = 0; i < 10 && !LiveKitMeetingService::instance().isConnected(); ++i) settle();
  if (room) {
    room->setLocal(person(QStringLiteral("PA_local"), QStringLiteral("Ann Lee"), Track::On, Track::Off));
    nav->push(routePath(Routes::meetingRoom));
    settle();
    // Toasts raised by joining would otherwise cover part of the picture.
    Toast::clear();
    stop("meeting_room_alone");

    room->join(person(QStringLiteral("PB"), QStringLiteral("Bruno Lindqvist"), Track::Off, Track::On));
    settle();
    stop("meeting_room_two");

    room->join(person(QStringLiteral("PC"), QStringLiteral("Chloe Moreau"), Track::On, Track::On));
    room->join(person(QStringLiteral("PD"), QStringLiteral("Dmitri Petrov of the Harbor Office Front Desk"), Track::Off,
                      Track::Off));
    room->join(person(QStringLiteral("PE"), QStringLiteral(""), Track::On, Track::On));
    settle();
    auto* controller = registry.find<MeetingRoomController>();
    if (controller) {
      WaitingParticipant guest;
      guest.guestName = QStringLiteral("Farah Haddad");
      guest.livekitIdentity = QStringLiteral("guest-farah");
      WaitingParticipant second;
      second.guestName = QStringLiteral("Gustav Brandt");
      second.livekitIdentity = QStringLiteral("guest-gustav");
      // Host state, waiting guests and recording are set straight on the controller, so these
      // views can be drawn without a backend that grants them.
      controller->isHost.set(true);
      controller->host().waitingParticipants.set({guest, second});
      controller->recording().isRecording.set(true);
      room->say(QStringLiteral("user-PB"), QStringLiteral("Can everyone see my slides?"));
      room->say(QStringLiteral("user-PC"), QStringLiteral("Yes, loud and clear."));
    }
    settle();
    Toast::clear();
    stop("meeting_room_five");

    if (controller) {
      MeetingSheets::showChat(*controller);
      settle();
      stop("meeting_room_chat");
      // Each sheet is closed and settled before the next opens, so that no picture shows two.
      MeetingSheets::closeAll();
      settle();
      MeetingSheets::showParticipants(*controller);
      settle();
      stop("meeting_room_participants");
      MeetingSheets::closeAll();
      settle();
      MeetingSheets::showInvite(*controller);
      settle();
      stop("meeting_room_invite");
      MeetingSheets::closeAll();
      settle();
      room->end(RoomLeaveReason::RoomDeleted);
      settle();
      Toast::clear();
      stop("meeting_room_ended");
      // Looked up afresh, because ending the meeting may already have removed the controller.
      if (auto* still = registry.find<MeetingRoomController>()) still->ending().closeEndedMeeting();
      settle();
    }
  }
  nav->offUntil([](const QString& route) { return route != routePath(Routes::meetingRoom); });
  settle();
  registry.remove<MediaRoomFactory>();
  if (hadFactory) registry.put<MediaRoomFactory>(new MediaRoomFactory(previous));
}

}  // namespace tolvane::test

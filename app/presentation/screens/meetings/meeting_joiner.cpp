/*
 * Connects the meetings tab to the meeting service and to the meeting routes. A join either
 * connects, comes back with the arguments for the waiting room, or throws its failure on to the
 * caller. The show operations push a route and wait for its completion. A single shared slot
 * carries the completion of a room entered from the waiting room, so that showWaitingRoom can go
 * on waiting for that second page.
 */
#include "presentation/screens/meetings/meeting_joiner.h"

#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "services/meetings/livekit_meeting_service.h"

#include <QVariantMap>

#include <exception>
#include <utility>

namespace tolvane {
namespace {

// One slot for the whole program, created on first use. Noting another room overwrites the one
// before.
std::optional<Completion>& enteredRoom() {
  static std::optional<Completion> room;
  return room;
}

// The waiting room's arguments when the join ended there; any other failure goes on to the caller.
MeetingWaitingRoomArgs waitingRoomArgs(const std::exception_ptr& failure, const MeetingJoinRequest& request) {
  try {
    std::rethrow_exception(failure);
  } catch (const WaitingRoomException& e) {
    // The slug, identity and join proof come from the exception; the name, target and passcode are
    // the ones the guest joined with, kept for a later second join.
    return MeetingWaitingRoomArgs{.slug = e.slug(),
                                  .linkOrSlug = request.target,
                                  .guestName = request.guestName,
                                  .passcode = request.passcode,
                                  .identity = e.identity(),
                                  .joinProof = e.joinProof()};
  }
  Q_UNREACHABLE();  // every other failure has left through the rethrow above
  return {};
}

}  // namespace

QVariant MeetingWaitingRoomArgs::toArguments() const {
  QVariantMap map{{QStringLiteral("slug"), slug},           {QStringLiteral("linkOrSlug"), linkOrSlug},
                  {QStringLiteral("guestName"), guestName}, {QStringLiteral("identity"), identity},
                  {QStringLiteral("joinProof"), joinProof}};
  // An empty passcode is still stored; only a missing one leaves the key out, so the reader can
  // tell the two apart.
  if (passcode) map.insert(QStringLiteral("passcode"), *passcode);
  return map;
}

MeetingJoiner& MeetingJoiner::current() { return Registry::instance().get<MeetingJoiner>(); }

void noteMeetingRoomEntered(const Completion& closed) { enteredRoom() = closed; }

// Reading empties the slot, so a noted room is handed out once.
std::optional<Completion> takeEnteredMeetingRoom() { return std::exchange(enteredRoom(), std::nullopt); }

QCoro::Task<> ProgramMeetingJoiner::createAndConnect(QString title) {
  auto connecting = LiveKitMeetingService::instance().createAndConnect(std::move(title));
  co_await std::move(connecting);
}

// The request is held by value in the coroutine, so it is still there after the wait to fill the
// waiting room's arguments.
QCoro::Task<std::optional<MeetingWaitingRoomArgs>> ProgramMeetingJoiner::joinAndConnect(MeetingJoinRequest request) {
  std::exception_ptr failure;
  try {
    auto joining = LiveKitMeetingService::instance().joinAndConnect(request.guestName, request.target, request.passcode);
    co_await std::move(joining);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return std::nullopt;
  // Outside the handler: g++ 12 corrupts an exception rethrown inside a coroutine's catch block.
  const MeetingWaitingRoomArgs waiting = waitingRoomArgs(failure, request);
  co_return waiting;
}

void ProgramMeetingJoiner::applyMeetingMeta(const MeetingMeta& meta) {
  LiveKitMeetingService::instance().applyMeetingMeta(meta.hostUserId, meta.meetingId, meta.role, meta.title);
}

QCoro::Task<> ProgramMeetingJoiner::showRoom() {
  Navigator* navigator = Navigator::main();
  // With no navigator there is no page to wait for, and the call completes at once.
  if (!navigator) co_return;
  const Completion closed = navigator->push(routePath(Routes::meetingRoom));
  co_await closed;
}

QCoro::Task<> ProgramMeetingJoiner::showWaitingRoom(MeetingWaitingRoomArgs args) {
  Navigator* navigator = Navigator::main();
  if (!navigator) co_return;
  // Drops a room left over from an earlier visit; otherwise the wait below could pick up that old
  // completion.
  takeEnteredMeetingRoom();
  const Completion closed = navigator->push(routePath(Routes::meetingWaitingRoom), args.toArguments());
  co_await closed;
  const std::optional<Completion> room = takeEnteredMeetingRoom();
  // An empty slot means no room was noted, so the guest left without entering one.
  if (!room) co_return;
  const Completion roomClosed = *room;
  co_await roomClosed;
}

QCoro::Task<> ProgramMeetingJoiner::disconnect() {
  auto leaving = LiveKitMeetingService::instance().disconnect();
  co_await std::move(leaving);
}

}  // namespace tolvane

/*
 * Lets the host of a meeting handle guests waiting to get in and participants already inside.
 * Waiting guests come from a list polled from the server and leave it when admitted, while
 * moderation mutes a track or removes a person. Actions check their preconditions and pass plain
 * strings to private coroutines, which await the service, catch its errors as values and report
 * them in a toast. The object may be destroyed during any wait, so these coroutines check a
 * QPointer to it before touching members again. bootstrapHostWaitingRoom sets the room's isHost,
 * without which polling and moderation do nothing.
 */
#include "presentation/screens/meeting_room/meeting_host_tools.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/meeting_room/meeting_room_controller.h"
#include "presentation/screens/meeting_room/meeting_room_outcome.h"
#include "presentation/screens/meetings/meeting_dialogs.h"
#include "services/meetings/livekit_meeting_service.h"
#include "services/meetings/meeting_room_tools.h"
#include "services/meetings/meetings_service.h"

#include <QPointer>

#include <exception>

namespace tolvane {
namespace {

// A guest who arrives just after one poll is picked up by the next, about three seconds later.
constexpr qint64 kWaitingPollMs = 3'000;

// The toast after a failed room-service call: a DataException's own text as the message (unless it only
// repeats the title), anything else logged and shown as the title alone.
void showModerationFailure(const std::exception_ptr& failure, const QString& title, const QString& logLine) {
  if (const std::optional<QString> message = dataMessage(failure)) {
    ToastPresenter::current().error(title, *message == title ? QString() : *message);
    return;
  }
  // The description is appended directly to logLine, so callers end that text with a space.
  logWarning(logLine + describeException(failure));
  ToastPresenter::current().error(title);
}

}  // namespace

MeetingHostTools::MeetingHostTools(MeetingRoomController& room) : room_(room) {}

// Stops further polls only: a refresh already waiting for its answer still finishes and may update
// the list.
void MeetingHostTools::cancelWaitingPoll() { waitingPollTimer_.reset(); }

QCoro::Task<> MeetingHostTools::bootstrapHostWaitingRoom() {
  QPointer<MeetingHostTools> self(this);
  LiveKitMeetingService& service = room_.service();
  co_await service.ensureSessionMetadata();
  if (!self) co_return;
  room_.isHost.set(service.isCurrentUserHost());
  if (!room_.isHost()) co_return;
  // Awaited before the timer starts, so the list is filled at once instead of after the first
  // three-second interval.
  co_await refreshWaitingParticipants();
  // The user may have started leaving during that first request, when there was no timer yet for
  // cancelWaitingPoll to drop. Without this second check, polling would start after the leave.
  if (!self || !room_.isHost() || room_.isLeaving()) co_return;
  waitingPollTimer_ = std::make_unique<ClockTimer>();
  // The returned task can be dropped because a QCoro task runs on without being awaited, and
  // refreshWaitingParticipants catches a failed listing itself.
  waitingPollTimer_->start(
      kWaitingPollMs, [this] { [[maybe_unused]] auto refreshing = refreshWaitingParticipants(); }, true);
}

QCoro::Task<> MeetingHostTools::refreshWaitingParticipants() {
  const std::optional<qint64> id = room_.meetingId();
  // Checked again on each poll, so a tick that comes after the user starts leaving, or stops being
  // host, sends no request.
  if (!room_.isHost() || room_.isLeaving() || !id) co_return;
  QPointer<MeetingHostTools> self(this);
  const qint64 meeting = *id;
  QList<WaitingParticipant> waiting;
  std::exception_ptr failure;
  try {
    waiting = co_await MeetingsService::instance().listWaitingParticipants(meeting);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // A failed poll is only logged and the previous list stays, as a toast here could reappear every
  // three seconds while the server is unreachable.
  if (failure) {
    logWarning(meeting_room::logTag() + QStringLiteral("waiting list ERROR ") + describeException(failure));
    co_return;
  }
  waitingParticipants.set(waiting);
}

QCoro::Task<> MeetingHostTools::admitWaitingParticipant(WaitingParticipant entry) {
  // Only plain values cross the awaits (g++ 12 mishandles records held in a coroutine's frame).
  return admit(entry.identity(), entry.displayName());
}

QCoro::Task<> MeetingHostTools::admit(QString identity, QString name) {
  const std::optional<qint64> id = room_.meetingId();
  if (!id || identity.isEmpty()) {
    ToastPresenter::current().error(textOf("couldNotAdmitParticipant"));
    co_return;
  }
  // One admission at a time: a second click is ignored, even for another guest. Nothing is awaited
  // between this check and setting the identity below, so two calls can't both pass.
  if (admittingIdentity()) co_return;
  QPointer<MeetingHostTools> self(this);
  const qint64 meeting = *id;
  admittingIdentity.set(identity);
  QCoro::Task<meeting_room::Caught> running =
      meeting_room::failureOf(MeetingsService::instance().admitParticipant(identity, meeting));
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (!self) co_return;
  if (!failure) {
    // Takes the guest off the list at once, without waiting for the refresh at the end, which may
    // fail and leave the list as it is.
    waitingParticipants.removeIf([&identity](const WaitingParticipant& w) { return w.identity() == identity; });
    ToastPresenter::current().success(textOf("admitted"), name);
  } else if (const std::optional<QString> message = dataMessage(failure)) {
    ToastPresenter::current().error(textOf("couldNotAdmitParticipant"), *message);
  } else {
    logWarning(meeting_room::logTag() + QStringLiteral("admit ERROR ") + describeException(failure));
    ToastPresenter::current().error(textOf("couldNotAdmitParticipant"));
  }
  // Cleared before the refresh, so the next guest can be admitted while the list is still loading.
  // The refresh follows a failed admission too, bringing the list back in line with the server.
  admittingIdentity.set(std::nullopt);
  co_await refreshWaitingParticipants();
}

bool MeetingHostTools::canModerate(const RoomParticipant& participant) const {
  if (!room_.isHost() || room_.isLeaving()) return false;
  MediaRoom* r = room_.room();
  if (!r || participant.sid.isEmpty() || room_.isLocalParticipant(participant)) return false;
  // The caller's participant is a copy that may be out of date, so its sid must still be among the
  // room's current remote participants. Someone who has left is refused here.
  for (const RoomParticipant& remote : r->remoteParticipants())
    if (remote.sid == participant.sid) return true;
  return false;
}

// Returns the first unmuted publication from the given source. A muted track counts as absent, so
// muting somebody already muted finds nothing to act on.
std::optional<TrackPublication> MeetingHostTools::activePublication(const RoomParticipant& participant,
                                                                    TrackSource source) const {
  for (const TrackPublication& t : participant.tracks)
    if (t.source == source && !t.muted) return t;
  return std::nullopt;
}

bool MeetingHostTools::hasActiveCamera(const RoomParticipant& participant) const {
  return activePublication(participant, TrackSource::Camera).has_value();
}

bool MeetingHostTools::hasActiveMic(const RoomParticipant& participant) const {
  return activePublication(participant, TrackSource::Microphone).has_value();
}

// An ordinary function, not a coroutine: it reads the participant record at once and hands only
// two strings to the coroutine. That is why it returns nothing() where a coroutine would use
// co_return.
QCoro::Task<> MeetingHostTools::removeParticipant(RoomParticipant participant) {
  if (!canModerate(participant) || moderatingIdentity()) return nothing();
  return remove(participant.identity, room_.displayName(participant));
}

QCoro::Task<> MeetingHostTools::nothing() { co_return; }

QCoro::Task<> MeetingHostTools::remove(QString identity, QString name) {
  QPointer<MeetingHostTools> self(this);
  const QString question = textOf("removeParticipantConfirm") + QStringLiteral("\n\n") + name;
  const QString title = textOf("removeFromMeeting");
  const QString confirmLabel = textOf("remove");
  const bool confirmed = co_await confirmMeetingAction(title, question, confirmLabel);
  // The dialog can stay open for long, so the page and the leaving state are checked again before
  // the request goes out.
  if (!confirmed || !self || room_.isLeaving()) co_return;
  moderatingIdentity.set(identity);
  QCoro::Task<meeting_room::Caught> running =
      meeting_room::failureOf(MeetingRoomTools::instance().removeParticipant(identity));
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (!self) co_return;
  if (!failure)
    ToastPresenter::current().success(textOf("participantRemoved"), name);
  else
    showModerationFailure(failure, textOf("couldNotRemoveParticipant"),
                          meeting_room::logTag() + QStringLiteral("remove participant ERROR "));
  moderatingIdentity.set(std::nullopt);
}

QCoro::Task<> MeetingHostTools::muteParticipant(RoomParticipant participant) {
  return muteParticipantTrack(participant, TrackSource::Microphone, "couldNotMuteParticipant", "participantMuted");
}

QCoro::Task<> MeetingHostTools::disableParticipantVideo(RoomParticipant participant) {
  return muteParticipantTrack(participant, TrackSource::Camera, "couldNotTurnOffParticipantVideo",
                              "participantVideoTurnedOff");
}

// Taking the participant by reference works because this is not a coroutine: the identity, track
// sid, name and texts are copied into muteTrack's parameters before it first waits. Without an
// active track it ends quietly, with no request and no toast.
QCoro::Task<> MeetingHostTools::muteParticipantTrack(const RoomParticipant& participant, TrackSource source,
                                                     const char* failureKey, const char* successKey) {
  if (!canModerate(participant) || moderatingIdentity()) return nothing();
  const std::optional<TrackPublication> publication = activePublication(participant, source);
  if (!publication) return nothing();
  return muteTrack(participant.identity, publication->sid, room_.displayName(participant), textOf(failureKey),
                   textOf(successKey));
}

QCoro::Task<> MeetingHostTools::muteTrack(QString identity, QString trackSid, QString name, QString failureText,
                                          QString successText) {
  QPointer<MeetingHostTools> self(this);
  // Marks moderation as busy until the request ends. Both outcomes must reach the reset below, or
  // further muting and removing would stay blocked.
  moderatingIdentity.set(identity);
  QCoro::Task<meeting_room::Caught> running =
      meeting_room::failureOf(MeetingRoomTools::instance().mutePublishedTrack(failureText, identity, trackSid));
  std::exception_ptr failure = (co_await std::move(running)).failure;
  if (!self) co_return;
  if (!failure)
    ToastPresenter::current().success(successText, name);
  else
    showModerationFailure(failure, failureText, meeting_room::logTag() + QStringLiteral("mute participant ERROR "));
  moderatingIdentity.set(std::nullopt);
}

}  // namespace tolvane

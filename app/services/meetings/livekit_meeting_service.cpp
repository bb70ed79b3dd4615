/*
 * Holds the one current media room and the session that belongs to it. The join calls first obtain
 * a session from joins_, then pass it to connect(), which waits for its turn in sessionQueue_,
 * leaves the old room, opens the new one and turns on microphone and camera. disconnect() takes
 * its turn in the same queue, so one room is never torn down while another is being opened. The
 * session's missing details can be filled in later, from the caller or from the meetings endpoint.
 */
#include "services/meetings/livekit_meeting_service.h"

#include "core/clock.h"
#include "core/exception/describe_exception.h"
#include "core/registry.h"
#include "models/meeting_links.h"
#include "core/utils/app_logger.h"
#include "services/account_session_service.h"
#include "services/meetings/media_room.h"
#include "services/meetings/meetings_service.h"
#include "services/sip/audio_device_service.h"

#include <QPointer>

namespace tolvane {
namespace {
// Only a MediaRoomError can ask for another attempt; a failure of any other type is final.
bool isRetryableConnectFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MediaRoomError& e) {
    return e.retryable();
  } catch (...) {
    return false;
  }
}

// What the meetings endpoint tells about the session's meeting.
struct MeetingFacts {
  bool found = false;
  std::optional<qint64> meetingId;
  std::optional<qint64> hostUserId;
  QString title;
  bool waitingRoom = false;
};

// The meeting of `slug` among the upcoming ones (none found: `found` false), or of `meetingId`.
QCoro::Task<MeetingFacts> readMeetingFacts(QString slug, std::optional<qint64> meetingId,
                                           std::optional<qint64> knownHost) {
  MeetingsService& meetings = MeetingsService::instance();
  MeetingFacts facts;
  // Without an id the slug has to be found in the upcoming list first, and the detail is then read
  // by the id found there.
  if (!meetingId) {
    std::optional<qint64> entryHost;
    QString entryTitle;
    {
      auto listing = meetings.listUpcomingMeetings();
      const QList<ScheduledMeeting> upcoming = co_await std::move(listing);
      for (const ScheduledMeeting& m : upcoming) {
        if (m.slug == slug && m.id) {
          meetingId = m.id;
          entryHost = m.hostUserId;
          entryTitle = m.title;
          break;
        }
      }
    }
    if (!meetingId) co_return facts;
    auto reading = meetings.getMeetingDetail(*meetingId);
    const MeetingDetail detail = co_await std::move(reading);
    facts.found = true;
    facts.meetingId = meetingId;
    // The detail's host wins; the list entry's host fills in when the detail names none.
    facts.hostUserId = detail.meeting.hostUserId ? detail.meeting.hostUserId : entryHost;
    facts.title = entryTitle;
    facts.waitingRoom = detail.settings.waitingRoom;
    co_return facts;
  }
  auto reading = meetings.getMeetingDetail(*meetingId);
  const MeetingDetail detail = co_await std::move(reading);
  facts.found = true;
  // Falls back to the id that was asked for, so the facts keep an id even when the detail carries
  // none.
  facts.meetingId = detail.meeting.id ? detail.meeting.id : meetingId;
  facts.hostUserId = detail.meeting.hostUserId ? detail.meeting.hostUserId : knownHost;
  facts.title = detail.meeting.title;
  facts.waitingRoom = detail.settings.waitingRoom;
  co_return facts;
}

}  // namespace

LiveKitMeetingService::LiveKitMeetingService() : lastScreenShareStop_(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)) {}

LiveKitMeetingService::~LiveKitMeetingService() = default;

LiveKitMeetingService& LiveKitMeetingService::instance() {
  return Registry::instance().service<LiveKitMeetingService>();
}

// ---- joins ----

QCoro::Task<MediaRoom*> LiveKitMeetingService::joinAndConnect(QString guestName, QString linkOrSlug,
                                                              std::optional<QString> passcode,
                                                              bool skipAdmissionCheck) {
  auto joining = joins_.join(std::move(guestName), std::move(linkOrSlug), std::move(passcode), skipAdmissionCheck);
  MeetingSession joined = co_await std::move(joining);
  // Joining has run outside the queue; only the connect waits for its turn.
  auto connecting = connect(std::move(joined));
  MediaRoom* room = co_await std::move(connecting);
  co_return room;
}

QCoro::Task<MediaRoom*> LiveKitMeetingService::createAndConnect(QString title) {
  auto creating = joins_.createInstant(std::move(title));
  MeetingSession chosen = co_await std::move(creating);
  auto connecting = connect(std::move(chosen));
  MediaRoom* room = co_await std::move(connecting);
  co_return room;
}

QCoro::Task<MediaRoom*> LiveKitMeetingService::connectAdmitted(Json sessionObject, QString slug) {
  auto reading = joins_.admitted(std::move(sessionObject), std::move(slug));
  MeetingSession admitted = co_await std::move(reading);
  auto connecting = connect(std::move(admitted));
  MediaRoom* room = co_await std::move(connecting);
  co_return room;
}

// ---- the room ----

QCoro::Task<MediaRoom*> LiveKitMeetingService::connect(MeetingSession session) {
  // Each call waits for the completion of the turn before it and completes its own when done,
  // which lets the next one start.
  auto [previous, mine] = sessionQueue_.enqueue();
  Completion waitFor = previous;
  Completion turn = mine;
  co_await waitFor;
  std::exception_ptr failure;
  MediaRoom* room = nullptr;
  try {
    auto connecting = connectInChain(std::move(session));
    room = co_await std::move(connecting);
  } catch (...) {
    // Kept rather than thrown on, so that the turn is completed first. A turn left open would
    // block every later connect and disconnect.
    failure = std::current_exception();
  }
  turn.complete();
  if (failure) std::rethrow_exception(failure);
  co_return room;
}

QCoro::Task<> LiveKitMeetingService::disconnect() {
  auto [previous, mine] = sessionQueue_.enqueue();
  Completion waitFor = previous;
  Completion turn = mine;
  co_await waitFor;
  std::exception_ptr failure;
  try {
    // A requested leave forgets the session too, unlike the leave that makes way for a new room.
    auto leaving = disconnectRoom(true);
    co_await std::move(leaving);
  } catch (...) {
    failure = std::current_exception();
  }
  turn.complete();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<MediaRoom*> LiveKitMeetingService::connectInChain(MeetingSession session) {
  // Checked before anything is torn down, so a session without credentials leaves the current room
  // running.
  if (!session.hasLiveKitCredentials()) meeting_failure::raise("couldNotStartMeeting");
  {
    // Calls disconnectRoom() directly: disconnect() would queue behind the turn this call is
    // holding, and both would wait forever.
    auto leaving = disconnectRoom(false);
    co_await std::move(leaving);
  }
  {
    auto applying = AudioDeviceService::instance().applyPreferredDevices();
    co_await std::move(applying);
  }
  {
    auto opening = openRoom(session.livekitUrl, session.token);
    room_ = co_await std::move(opening);
  }
  // Set only once the room is open, so a failed attempt never installs its session.
  session_ = session;
  MediaRoom* room = room_.get();
  // The room can be destroyed while the microphone call is awaited; the guard turns null then, and
  // the raw pointer is not used for the camera.
  QPointer<MediaRoom> alive(room);
  try {
    // A microphone or camera that fails with a standard exception is logged, and the user stays in
    // the meeting without it.
    co_await room->setMicrophoneEnabled(true);
  } catch (const std::exception& e) {
    logWarning(meeting_failure::tag() + QStringLiteral("mic enable failed: ") + QString::fromUtf8(e.what()));
  }
  if (!alive) co_return room_.get();
  try {
    co_await room->setCameraEnabled(true);
  } catch (const std::exception& e) {
    logWarning(meeting_failure::tag() + QStringLiteral("camera enable failed: ") + QString::fromUtf8(e.what()));
  }
  co_return room_.get();
}

QCoro::Task<std::unique_ptr<MediaRoom>> LiveKitMeetingService::openRoom(QString url, QString token) {
  MediaRoomFactory* factory = Registry::instance().find<MediaRoomFactory>();
  // A factory that is registered but empty counts as none.
  if (!factory || !*factory) {
    logError(meeting_failure::tag() + QStringLiteral("no MediaRoomFactory is registered"), {.showStack = false});
    meeting_failure::raise("couldNotStartMeeting");
  }
  // Makes at most two attempts. A retryable first failure leads to the second; a first failure
  // that is not retryable, or any second one, goes to the caller.
  for (int attempt = 1;; ++attempt) {
    // Owned by hand from here: it passes to a unique_ptr on success and is deleted below on
    // failure.
    MediaRoom* room = (*factory)().release();
    std::exception_ptr failure;
    try {
      co_await room->connect(url, token);
    } catch (...) {
      // C++ does not allow co_await inside a catch handler, so the failure is stored and the room
      // disposed of after the handler has ended.
      failure = std::current_exception();
    }
    if (!failure) co_return std::unique_ptr<MediaRoom>(room);
    try {
      co_await room->dispose();
    } catch (...) {
      // The attempt has failed already; its leftovers go with the object.
    }
    delete room;
    if (attempt == 1 && isRetryableConnectFailure(failure)) {
      logWarning(meeting_failure::tag() + QStringLiteral("connect timed out, retrying once: ") +
                 meeting_failure::describe(failure));
      continue;
    }
    std::rethrow_exception(failure);
  }
}

QCoro::Task<> LiveKitMeetingService::disconnectRoom(bool clearSession) {
  // Taken out of room_ before the first wait, so during the teardown isConnected() is false and
  // the setters do nothing. From here this coroutine owns the room and deletes it at the end.
  MediaRoom* room = room_.release();
  // Comes before the check for a room, so the session is forgotten even when no room is open.
  if (clearSession) session_.reset();
  if (!room) co_return;
  try {
    // Camera, microphone and screen share are each switched off in their own try, so one that
    // fails does not keep the others or the leave itself from running.
    co_await room->setCameraEnabled(false);
  } catch (...) {
  }
  try {
    co_await room->setMicrophoneEnabled(false);
  } catch (...) {
  }
  try {
    co_await room->setScreenShareEnabled(false);
  } catch (...) {
  }
  // Lets the track releases reach the server before the leave.
  co_await delay(100);
  try {
    co_await room->disconnect();
  } catch (const std::exception& e) {
    logWarning(meeting_failure::tag() + QStringLiteral("disconnect error: ") + QString::fromUtf8(e.what()));
  }
  try {
    co_await room->dispose();
  } catch (const std::exception& e) {
    logWarning(meeting_failure::tag() + QStringLiteral("dispose error: ") + QString::fromUtf8(e.what()));
  }
  delete room;
}

QCoro::Task<> LiveKitMeetingService::setMicrophoneEnabled(bool enabled) {
  if (!room_) co_return;
  co_await room_->setMicrophoneEnabled(enabled);
}

QCoro::Task<> LiveKitMeetingService::setCameraEnabled(bool enabled) {
  if (!room_) co_return;
  co_await room_->setCameraEnabled(enabled);
}

bool LiveKitMeetingService::isConnected() const { return room_ && room_->state() == MediaRoomState::Connected; }

// ---- the session ----

bool LiveKitMeetingService::isCurrentUserHost() const {
  if (!session_) return false;
  if (session_->isHostRole()) return true;
  // The role did not settle it, so the ids decide; if either is unknown, the user does not count
  // as host.
  const std::optional<qint64> me = AccountSessionService::instance().activeUserIdValue();
  return me && session_->hostUserId && *me == *session_->hostUserId;
}

void LiveKitMeetingService::applyMeetingMeta(std::optional<qint64> hostUserId, std::optional<qint64> meetingId,
                                             QString role, QString title) {
  if (!session_) return;
  // An unset id or an empty string means "not known" here and leaves the session's value as it is;
  // this call cannot clear a field.
  MeetingSession::Changes changes;
  if (hostUserId) changes.hostUserId = hostUserId;
  if (meetingId) changes.meetingId = meetingId;
  if (!title.isEmpty()) changes.title = title;
  if (!role.isEmpty()) changes.role = role;
  session_ = session_->copyWith(changes);
}

QCoro::Task<> LiveKitMeetingService::ensureSessionMetadata() {
  if (!session_) co_return;
  // A copy, because session_ can be reset or replaced while the facts are being read.
  const MeetingSession before = *session_;
  // With both ids and a title nothing is fetched. With the host id missing, the facts are read,
  // provided the slug is not blank.
  const bool complete = before.meetingId && before.hostUserId && (before.waitingRoomEnabled || !before.title.isEmpty());
  if (complete || before.slug.trimmed().isEmpty()) co_return;
  std::exception_ptr failure;
  MeetingFacts facts;
  try {
    auto reading = readMeetingFacts(before.slug, before.meetingId, before.hostUserId);
    facts = co_await std::move(reading);
  } catch (...) {
    failure = std::current_exception();
  }
  // The details are optional: a failed read is logged, the caller sees no exception and the
  // session keeps what it had.
  if (failure) {
    logError(meeting_failure::tag() + QStringLiteral("ensureSessionMetadata ERROR ") +
                 meeting_failure::describe(failure),
             {.showStack = false});
    co_return;
  }
  // A meeting left meanwhile stays left.
  if (!facts.found || !session_) co_return;
  MeetingSession::Changes changes;
  if (facts.meetingId) changes.meetingId = facts.meetingId;
  if (facts.hostUserId) changes.hostUserId = facts.hostUserId;
  if (!facts.title.isEmpty()) changes.title = facts.title;
  // Written without a check, unlike the fields above, because facts that were found always carry
  // this setting.
  changes.waitingRoomEnabled = facts.waitingRoom;
  session_ = before.copyWith(changes);
}

QString LiveKitMeetingService::currentToken() const {
  if (room_) {
    // The room's own token wins over the one the session was opened with. The session's token
    // serves when there is no room or the room's is blank; with neither, the result is empty.
    const QString held = room_->currentToken().trimmed();
    if (!held.isEmpty()) return held;
  }
  return session_ ? session_->token : QString();
}

// Follows currentToken(), so the answer can change when the room's token does.
bool LiveKitMeetingService::hasRoomAdminGrant() const { return roomTokenGrantsAdmin(currentToken()); }

}  // namespace tolvane

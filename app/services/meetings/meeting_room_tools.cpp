/*
 * Sends chat, calls the media server's room-service API and runs the user's screen capture, all on
 * the connection the meeting service holds. Room, session and token are asked of that service at
 * each call, so no meeting state is stored here. Screen-share requests take turns in
 * runScreenShare, which passes them on to a start or a stop. Each stop leaves its time with the
 * service, and each start first waits until the gap since that time is over. A failed start
 * releases the screen before it is tried again or reported.
 */
#include "services/meetings/meeting_room_tools.h"

#include "core/clock.h"
#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "models/meeting_links.h"
#include "services/meetings/data_streams.h"
#include "services/meetings/livekit_meeting_service.h"
#include "services/meetings/media_room.h"
#include "services/meetings/room_service_client.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QScreen>

namespace tolvane {
namespace {

const QString kRoomToolsTag = QStringLiteral("[LiveKitMeeting] ");

// Source and kind must both match, so neither a camera picture nor a screen-share track that is
// not video counts as a running capture.
bool publishesScreenShare(const RoomParticipant& participant) {
  for (const TrackPublication& t : participant.tracks)
    if (t.source == TrackSource::ScreenShare && t.type == TrackKind::Video) return true;
  return false;
}

// The stop times and the gap measured from them both come from this clock, which keeps them
// comparable.
QDateTime now() { return Clock::current().now(); }

// A full-HD picture at 15 frames a second and 2.5 Mbit/s for a chosen source (sharp text without starving the
// cameras); the client's own default capture without one.
std::optional<ScreenShareOptions> captureOptions(const QString& sourceId) {
  if (sourceId.isEmpty()) return std::nullopt;
  return ScreenShareOptions{.sourceId = sourceId, .resolution = QSize(1920, 1080), .frameRate = 15,
                            .maxBitrateKbps = 2500};
}

}  // namespace

// The client is owned here through a raw pointer and deleted in the destructor, which is why
// copying is ruled out in the class. The service is only borrowed and must outlive this object.
MeetingRoomTools::MeetingRoomTools(LiveKitMeetingService& service)
    : service_(service), client_(new RoomServiceClient) {}

MeetingRoomTools::MeetingRoomTools() : MeetingRoomTools(LiveKitMeetingService::instance()) {}

MeetingRoomTools::~MeetingRoomTools() { delete client_; }

MeetingRoomTools& MeetingRoomTools::instance() { return Registry::instance().service<MeetingRoomTools>(); }

QCoro::Task<> MeetingRoomTools::publishChat(QString text) {
  MediaRoom* room = service_.room();
  // An empty sid is taken as not having joined: the text is dropped without an error.
  if (!room || room->localParticipant().sid.isEmpty()) co_return;
  const QString topic = QString::fromLatin1(kChatTopic);
  co_await room->sendText(text, topic);
}

// ---- room service ----

QCoro::Task<> MeetingRoomTools::removeParticipant(QString identity) {
  const QJsonObject members{{QStringLiteral("identity"), identity}};
  const QString failure = translate(QStringLiteral("couldNotRemoveParticipant"));
  co_await roomService(QStringLiteral("RemoveParticipant"), members, failure);
}

QCoro::Task<> MeetingRoomTools::mutePublishedTrack(QString failureText, QString identity, QString trackSid) {
  // "muted" is fixed to true, so this call can silence a track but not open it again.
  const QJsonObject members{{QStringLiteral("identity"), identity},
                            {QStringLiteral("track_sid"), trackSid},
                            {QStringLiteral("muted"), true}};
  co_await roomService(QStringLiteral("MutePublishedTrack"), members, failureText);
}

QCoro::Task<> MeetingRoomTools::roomService(QString method, QJsonObject members, QString failureText) {
  // A reference into the service, read only before the call suspends; the address, token and room
  // name used for the call are copies.
  const std::optional<MeetingSession>& session = service_.session();
  QString roomName;
  // The connected room's own name goes first, and the session's name serves only when there is no
  // room or its name is blank.
  if (MediaRoom* room = service_.room()) roomName = room->name().trimmed();
  if (roomName.isEmpty() && session) roomName = session->roomName.trimmed();
  const QString serverUrl = session ? session->livekitUrl.trimmed() : QString();
  const QString token = service_.currentToken();
  // Without a session, address, token or room name the call cannot be made, so it fails with the
  // action's text before anything is sent.
  if (!session || serverUrl.isEmpty() || token.isEmpty() || roomName.isEmpty()) throw DataException(failureText);

  // The client turns wss:// into https:// (and refuses plain http away from this machine: the token would
  // travel in clear).
  auto calling = client_->call(serverUrl, token, method, roomName, members);
  const RoomServiceReply reply = co_await std::move(calling);
  if (reply.ok()) {
    logDebug(kRoomToolsTag + QStringLiteral("RoomService/") + method + QStringLiteral(" code=") + QString::number(reply.status));
    co_return;
  }
  // Status 0 means that no HTTP status came back, so the transport's error text is logged in its
  // place.
  const QString status = reply.status ? QString::number(reply.status) : reply.transportError;
  logWarning(kRoomToolsTag + QStringLiteral("RoomService/") + method + QStringLiteral(" ERROR code=") + status +
             QStringLiteral(" body=") + QString::fromUtf8(reply.body) + QStringLiteral(" roomAdmin=") +
             (service_.hasRoomAdminGrant() ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(' ') +
             tokenDiagnostics(service_.currentToken()));
  // A refusal has to be picked out first, or the user would read the action's general text and not
  // learn that the rights are lacking.
  if (reply.notPermitted()) throw DataException(translate(QStringLiteral("hostControlsNotPermitted")));
  throw DataException(failureText);
}

QString MeetingRoomTools::tokenDiagnostics(const QString& token) const {
  const std::optional<Json> payload = roomTokenPayload(token);
  if (!payload) return QStringLiteral("token=unparseable");
  const Json* video = json::find(*payload, "video");
  const QString videoText = video ? QString::fromStdString(video->dump()) : QStringLiteral("null");
  const Json* exp = json::find(*payload, "exp");
  QString expiry;
  bool expired = false;
  // "exp" counts seconds since the epoch in UTC and is shown in local time. When it is missing or
  // not a number, the line reads "exp=" with nothing after it and expired=false, which then says
  // nothing about the token's age.
  if (exp && exp->is_number()) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(exp->get<qint64>(), Qt::UTC);
    expiry = at.toLocalTime().toString(Qt::ISODate);
    expired = at < now();
  }
  const QString held = service_.room() ? service_.room()->currentToken().trimmed() : QString();
  const QString sessionToken = service_.session() ? service_.session()->token : QString();
  // The room's token differs from the session's once it has been replaced during the meeting.
  // Without a room there is nothing to compare, and the flag stays false.
  const bool refreshed = !held.isEmpty() && held != sessionToken;
  auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral("video=") + videoText + QStringLiteral(" exp=") + expiry + QStringLiteral(" expired=") +
         flag(expired) + QStringLiteral(" refreshed=") + flag(refreshed);
}

// ---- screen share ----

bool MeetingRoomTools::ensureScreenCaptureAccess() const { return true; }

QCoro::Task<> MeetingRoomTools::setScreenShareEnabled(bool enable, std::optional<QString> sourceId) {
  // No source becomes an empty id, which captureOptions reads as the client's default capture.
  return runScreenShare(enable, sourceId.value_or(QString()));
}

QCoro::Task<> MeetingRoomTools::runScreenShare(bool enable, QString sourceId) {
  // Joins the chain: `previous` ends when the operation ahead is done, `mine` is what the next one
  // waits for. With A running and B and C queued, B waits for A and C for B.
  auto [previous, mine] = service_.screenShareQueue().enqueue();
  Completion waitFor = previous;
  Completion turn = mine;
  co_await waitFor;
  std::exception_ptr failure;
  try {
    if (enable) {
      auto enabling = enableScreenShare(sourceId);
      co_await std::move(enabling);
    } else {
      auto stopping = stopScreenShareCapture();
      co_await std::move(stopping);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Completed on success and failure alike, and before the rethrow: if a failure skipped this,
  // every later screen-share operation would wait forever.
  turn.complete();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> MeetingRoomTools::enableScreenShare(QString sourceId) {
  co_await waitForScreenShareRelease();
  std::exception_ptr failure;
  try {
    auto starting = startScreenShareCapture(sourceId);
    co_await std::move(starting);
  } catch (...) {
    // The failure is only stored here because C++ allows no co_await inside a handler, and the
    // cleanup below has to wait.
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // Releases whatever the failed start may have left open, even when no retry follows, and
  // restarts the gap that the second attempt waits out.
  co_await stopScreenShareCapture();
  if (!shouldRetryScreenShare(failure)) std::rethrow_exception(failure);
  logWarning(kRoomToolsTag + QStringLiteral("screen share failed, retrying once: ") + describeException(failure));
  co_await waitForScreenShareRelease();
  if (!sourceId.isEmpty()) refreshDesktopSources();
  std::exception_ptr second;
  try {
    auto starting = startScreenShareCapture(sourceId);
    co_await std::move(starting);
  } catch (...) {
    second = std::current_exception();
  }
  if (!second) co_return;
  // The second failure is final: the screen is released again and the caller gets this failure,
  // not the first.
  co_await stopScreenShareCapture();
  std::rethrow_exception(second);
}

QCoro::Task<> MeetingRoomTools::waitForScreenShareRelease() {
  const qint64 since = service_.lastScreenShareStop().msecsTo(now());
  // A stop 120 ms ago leaves 380 ms to wait; one 700 ms ago gives -200, and the start goes ahead
  // at once.
  const qint64 remaining = kScreenShareReleaseGapMs - since;
  if (remaining > 0) co_await delay(remaining);
}

QCoro::Task<> MeetingRoomTools::stopScreenShareCapture() {
  QPointer<MediaRoom> room(service_.room());
  if (room) {
    try {
      co_await room->setScreenShareEnabled(false);
    } catch (const std::exception& e) {
      // A failed stop is logged and not passed on, so the cleanup after a failed start cannot hide
      // the failure that led to it.
      logWarning(kRoomToolsTag + QStringLiteral("stop screen share: ") + QString::fromUtf8(e.what()));
    }
  }
  // Set even when there was no room or the stop failed, so that the next start keeps its distance
  // in those cases too.
  service_.setLastScreenShareStop(now());
}

QCoro::Task<> MeetingRoomTools::startScreenShareCapture(QString sourceId) {
  // Switching to another source arrives here with a capture still running, which must be stopped
  // and given its gap first.
  if (MediaRoom* current = service_.room(); current && publishesScreenShare(current->localParticipant())) {
    co_await stopScreenShareCapture();
    co_await waitForScreenShareRelease();
  }
  if (!ensureScreenCaptureAccess()) throw DataException(translate(QStringLiteral("screenRecordingPermissionHint")));
  // Fetched afresh, since the room may have gone or changed during the waits above.
  MediaRoom* room = service_.room();
  if (!room || room->localParticipant().sid.isEmpty()) {
    service_.setLastScreenShareStop(now());
    co_return;
  }
  auto starting = room->setScreenShareEnabled(true, captureOptions(sourceId));
  co_await std::move(starting);
}

bool MeetingRoomTools::shouldRetryScreenShare(const std::exception_ptr& failure) {
  if (isDataException(failure)) return false;
  // The text is lowered before the search, so new entries in the list must be written in lower
  // case. "Permission Declined" matches "declined" and is not retried, because asking again would
  // meet the same refusal.
  const QString text = describeException(failure).toLower();
  for (const char* word : {"declined", "didn't give permission", "not authorized", "tcc", "-3801"})
    if (text.contains(QLatin1String(word))) return false;
  return true;
}

void MeetingRoomTools::refreshDesktopSources() {
  // The screens are Qt's own list, current at every call; asking for it again picks up a screen plugged in
  // since the picker showed it.
  const int screens = int(QGuiApplication::screens().size());
  logDebug(kRoomToolsTag + QStringLiteral("desktop sources: %1 screens").arg(screens));
}

}  // namespace tolvane

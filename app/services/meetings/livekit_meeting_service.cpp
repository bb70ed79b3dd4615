#include "services/meetings/livekit_meeting_service.h"

#include "core/clock.h"
#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_datasource.h"
#include "models/meeting_links.h"
#include "services/account_session_service.h"
#include "services/meetings/media_room.h"
#include "services/meetings/meetings_service.h"
#include "services/sip/audio_device_service.h"

#include <QPointer>

namespace tolvane {
namespace {

const QString kTag = QStringLiteral("[LiveKitMeeting] ");
// Failures in this service's log lines carry the backend's code.
constexpr DescribeOptions kLogDescription{.withDataCode = true};

// The user's own failure text: thrown with code -1 and written to the error log.
[[noreturn]] void fail(const char* key) {
  const QString text = translate(QString::fromLatin1(key));
  logError(kTag + text, {.showStack = false});
  throw DataException(text);
}

bool isWaiting(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const WaitingRoomException&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool isRetryableConnectFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MediaRoomError& e) {
    return e.retryable();
  } catch (...) {
    return false;
  }
}

// What the caller sees: the waiting room and the REST client's own failures as they are, anything else as
// the operation's failure text. (Rethrown by the caller outside its handlers: g++ 12 corrupts an exception
// rethrown inside a coroutine's catch block.)
std::exception_ptr forCaller(const std::exception_ptr& failure, const char* failureKey) {
  if (isWaiting(failure) || isDataException(failure)) return failure;
  try {
    fail(failureKey);
  } catch (...) {
    return std::current_exception();
  }
}

QString statusText(const ApiResponse& response) {
  return response.code ? QString::number(*response.code) : QStringLiteral("none");
}

// A join reply read as the session of the slug that was used in the path.
MeetingSession readWithSlug(const Json& reply, const QString& slug) {
  Json copy = reply;
  copy["slug"] = slug.toStdString();
  return MeetingSession::fromJson(copy);
}

QString trimmedTextForm(const Json& reply, std::string_view key) {
  const Json* value = json::find(reply, key);
  if (json::missing(value)) return {};
  return json::textForm(*value).value_or(QString()).trimmed();
}

MeetingSession bareSession(const QString& slug, const QString& joinCode) {
  MeetingSession session;
  session.slug = slug;
  session.joinCode = joinCode;
  return session;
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
    facts.hostUserId = detail.meeting.hostUserId ? detail.meeting.hostUserId : entryHost;
    facts.title = entryTitle;
    facts.waitingRoom = detail.settings.waitingRoom;
    co_return facts;
  }
  auto reading = meetings.getMeetingDetail(*meetingId);
  const MeetingDetail detail = co_await std::move(reading);
  facts.found = true;
  facts.meetingId = detail.meeting.id ? detail.meeting.id : meetingId;
  facts.hostUserId = detail.meeting.hostUserId ? detail.meeting.hostUserId : knownHost;
  facts.title = detail.meeting.title;
  facts.waitingRoom = detail.settings.waitingRoom;
  co_return facts;
}

// A guest's join as host is refused as a matter of course, the other joins then follow: no error to log.
ApiRequestOptions hostJoinOptions() {
  ApiRequestOptions options;
  options.expectedStatuses = {403};
  return options;
}

// POSTs `body` and gives the reply's data map (null without one). Method, address and status are logged, never
// the reply (it carries room credentials); a failure reaches the caller as `forCaller` words it.
QCoro::Task<Json> postedData(QString url, Json body, const char* failureKey) {
  std::exception_ptr failure;
  Json reply;
  try {
    auto request = ApiDatasource::instance().post(url, body);
    const ApiResponse response = co_await std::move(request);
    logDebug(kTag + QStringLiteral("POST ") + url + QStringLiteral(" code=") + statusText(response));
    if (const Json* data = MeetingsService::dataMap(response.json)) reply = *data;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logDebug(kTag + QStringLiteral("POST ") + url + QStringLiteral(" ERROR ") + describeException(failure, kLogDescription));
    std::rethrow_exception(forCaller(failure, failureKey));
  }
  co_return reply;
}

}  // namespace

WaitingRoomException::WaitingRoomException(QString slug, QString identity, QString joinProof)
    : slug_(std::move(slug)), identity_(std::move(identity)), joinProof_(std::move(joinProof)),
      what_(toString().toStdString()) {}

QString WaitingRoomException::toString() const {
  return QStringLiteral("WaitingRoomException(slug: ") + slug_ + QStringLiteral(", identity: ") + identity_ +
         QLatin1Char(')');
}

LiveKitMeetingService::LiveKitMeetingService() : lastScreenShareStop_(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)) {}

LiveKitMeetingService::~LiveKitMeetingService() = default;

LiveKitMeetingService& LiveKitMeetingService::instance() {
  return Registry::instance().service<LiveKitMeetingService>();
}

std::optional<QString> LiveKitMeetingService::meetingIdentity() {
  const std::optional<qint64> me = AccountSessionService::instance().activeUserIdValue();
  if (!me) return std::nullopt;
  return QStringLiteral("user-") + QString::number(*me);
}

WaitingRoomException LiveKitMeetingService::waitingFrom(const Json& reply, const QString& slug) const {
  QString identity = trimmedTextForm(reply, "livekit_identity");
  if (identity.isEmpty()) identity = trimmedTextForm(reply, "identity");
  if (identity.isEmpty()) identity = meetingIdentity().value_or(QString());
  return WaitingRoomException(slug, identity, trimmedTextForm(reply, "join_proof"));
}

void LiveKitMeetingService::throwIfWaiting(const Json& reply, const QString& slug) const {
  const MeetingAdmission admission = MeetingAdmission::fromJson(&reply);
  if (admission.waitingRoom && !admission.admitted) throw waitingFrom(reply, slug);
}

// ---- joins ----

QCoro::Task<MediaRoom*> LiveKitMeetingService::joinAndConnect(QString guestName, QString linkOrSlug,
                                                              std::optional<QString> passcode,
                                                              bool skipAdmissionCheck) {
  const std::optional<MeetingLink> link = parseMeetingLink(linkOrSlug);
  if (!link) fail("invalidMeetingLink");
  const QString slug = link->slug;
  const QString joinCode = link->joinCode;
  MeetingSession joined;
  if (!joinCode.isEmpty()) {
    // A link with its join code: the host's own join, else the exchange of slug and code. Neither the
    // guest join nor the admission check applies here.
    auto hostJoin = tryJoinHost(slug, passcode, skipAdmissionCheck);
    joined = co_await std::move(hostJoin);
    if (!joined.hasLiveKitCredentials()) {
      auto exchange = exchangeForLiveKit(bareSession(slug, joinCode));
      joined = co_await std::move(exchange);
    }
  } else {
    auto guestJoin = joinBySlug(slug, guestName, passcode, skipAdmissionCheck);
    joined = co_await std::move(guestJoin);
  }
  auto connecting = connect(std::move(joined));
  MediaRoom* room = co_await std::move(connecting);
  co_return room;
}

QCoro::Task<MeetingSession> LiveKitMeetingService::tryJoinHost(QString slug, std::optional<QString> passcode,
                                                               bool skipAdmissionCheck) {
  MeetingSession result;
  if (!meetingIdentity()) co_return result;
  Json body = Json::object();
  if (passcode && !passcode->isEmpty()) body["passcode"] = passcode->toStdString();
  const QString url = ApiConstants::meetJoinHost(slug);
  std::exception_ptr failure;
  try {
    auto request = ApiDatasource::instance().post(url, body, {}, hostJoinOptions());
    const ApiResponse response = co_await std::move(request);
    logDebug(kTag + QStringLiteral("POST ") + url + QStringLiteral(" code=") + statusText(response));
    if (const Json* reply = MeetingsService::dataMap(response.json)) {
      if (!skipAdmissionCheck) throwIfWaiting(*reply, slug);
      const MeetingSession read = readWithSlug(*reply, slug);
      if (read.hasLiveKitCredentials()) {
        storeSession(read);
        result = read;
      } else if (read.canExchange()) {
        auto exchange = exchangeForLiveKit(read);
        result = co_await std::move(exchange);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (isWaiting(failure)) std::rethrow_exception(failure);
    // Not this meeting's host (or the server is unwell): the other joins still may work.
    logDebug(kTag + QStringLiteral("join/host failed, trying fallback: ") + describeException(failure, kLogDescription));
    result = MeetingSession();
  }
  co_return result;
}

QCoro::Task<MeetingSession> LiveKitMeetingService::joinBySlug(QString slug, QString guestName,
                                                              std::optional<QString> passcode,
                                                              bool skipAdmissionCheck) {
  {
    auto hostJoin = tryJoinHost(slug, passcode, skipAdmissionCheck);
    const MeetingSession hosted = co_await std::move(hostJoin);
    if (hosted.hasLiveKitCredentials()) co_return hosted;
  }
  const QString name = guestName.trimmed().isEmpty() ? QStringLiteral("Guest") : guestName.trimmed();
  Json body = {{"guest_name", name.toStdString()}};
  if (passcode && !passcode->isEmpty()) body["passcode"] = passcode->toStdString();
  const QString url = ApiConstants::meetJoin(slug);
  auto posting = postedData(url, body, "couldNotJoinMeeting");
  const Json reply = co_await std::move(posting);
  if (!reply.is_object()) fail("couldNotJoinMeeting");
  if (!skipAdmissionCheck) throwIfWaiting(reply, slug);
  {
    const MeetingSession read = readWithSlug(reply, slug);
    if (read.hasLiveKitCredentials()) {
      storeSession(read);
      co_return read;
    }
    if (!read.canExchange()) {
      if (skipAdmissionCheck) fail("couldNotJoinMeeting");
      // The reply names no room and no code: the meeting's admission answer says whether this is a wait.
      auto checking = MeetingsService::instance().checkAdmission(slug);
      const MeetingAdmission admission = co_await std::move(checking);
      if (admission.waitingRoom && !admission.admitted) throw waitingFrom(reply, slug);
      fail("couldNotJoinMeeting");
    }
  }
  auto exchange = exchangeForLiveKit(readWithSlug(reply, slug));
  MeetingSession exchanged = co_await std::move(exchange);
  co_return exchanged;
}

QCoro::Task<MeetingSession> LiveKitMeetingService::exchangeForLiveKit(MeetingSession session) {
  if (session.hasLiveKitCredentials()) co_return session;
  if (session.slug.isEmpty() || session.joinCode.isEmpty()) fail("couldNotStartMeeting");
  const QString slug = session.slug;
  const QString url = ApiConstants::meetExchange(slug);
  const Json body = {{"join_code", session.joinCode.toStdString()}};
  auto posting = postedData(url, body, "couldNotStartMeeting");
  const Json reply = co_await std::move(posting);
  if (!reply.is_object()) fail("couldNotStartMeeting");
  // The exchange always honours the waiting room, whatever the join before it skipped.
  throwIfWaiting(reply, slug);
  const MeetingSession answer = MeetingSession::fromJson(reply);
  MeetingSession::Changes changes;
  if (answer.meetingId) changes.meetingId = answer.meetingId;
  if (answer.hostUserId) changes.hostUserId = answer.hostUserId;
  if (!answer.title.isEmpty()) changes.title = answer.title;
  if (!answer.role.isEmpty()) changes.role = answer.role;
  if (!answer.livekitUrl.isEmpty()) changes.livekitUrl = answer.livekitUrl;
  if (!answer.token.isEmpty()) changes.token = answer.token;
  if (!answer.roomName.isEmpty()) changes.roomName = answer.roomName;
  changes.waitingRoomEnabled = session.waitingRoomEnabled || answer.waitingRoomEnabled;
  const MeetingSession merged = session.copyWith(changes);
  if (!merged.hasLiveKitCredentials()) fail("couldNotStartMeeting");
  storeSession(merged);
  co_return merged;
}

QCoro::Task<MediaRoom*> LiveKitMeetingService::createAndConnect(QString title) {
  MeetingSession chosen;
  {
    auto creating = MeetingsService::instance().createInstantMeeting(title);
    const MeetingSession created = co_await std::move(creating);
    storeSession(created);
    auto hostJoin = hostJoinForCreated(created);
    chosen = co_await std::move(hostJoin);
    if (!chosen.hasLiveKitCredentials()) {
      auto exchange = exchangeForLiveKit(created);
      chosen = co_await std::move(exchange);
    }
  }
  auto connecting = connect(std::move(chosen));
  MediaRoom* room = co_await std::move(connecting);
  co_return room;
}

QCoro::Task<MeetingSession> LiveKitMeetingService::hostJoinForCreated(MeetingSession created) {
  if (created.hasLiveKitCredentials() && roomTokenGrantsAdmin(created.token)) co_return created;
  MeetingSession result;
  const QString slug = created.slug.trimmed();
  if (slug.isEmpty()) co_return result;
  const QString url = ApiConstants::meetJoinHost(slug);
  std::exception_ptr failure;
  try {
    auto request = ApiDatasource::instance().post(url, Json::object(), {}, hostJoinOptions());
    const ApiResponse response = co_await std::move(request);
    if (const Json* reply = MeetingsService::dataMap(response.json)) {
      const MeetingSession read = readWithSlug(*reply, created.slug);
      if (read.hasLiveKitCredentials()) {
        MeetingSession::Changes changes;
        if (read.meetingId) changes.meetingId = read.meetingId;
        if (read.hostUserId) changes.hostUserId = read.hostUserId;
        if (!read.title.isEmpty()) changes.title = read.title;
        if (!read.role.isEmpty()) changes.role = read.role;
        if (!read.roomName.isEmpty()) changes.roomName = read.roomName;
        changes.livekitUrl = read.livekitUrl;
        changes.token = read.token;
        result = created.copyWith(changes);
        logDebug(kTag + QStringLiteral("POST ") + url + QStringLiteral(" code=") + statusText(response) +
                 QStringLiteral(" roomAdmin=") +
                 (roomTokenGrantsAdmin(read.token) ? QStringLiteral("true") : QStringLiteral("false")));
        storeSession(result);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logDebug(kTag + QStringLiteral("POST ") + url + QStringLiteral(" ERROR ") + describeException(failure, kLogDescription) +
             QStringLiteral(" (falling back to exchange)"));
    result = MeetingSession();
  }
  co_return result;
}

QCoro::Task<MediaRoom*> LiveKitMeetingService::connectAdmitted(Json sessionObject, QString slug) {
  MeetingSession admitted =
      sessionObject.is_object() ? readWithSlug(sessionObject, slug) : bareSession(slug, QString());
  if (!admitted.hasLiveKitCredentials() && admitted.canExchange()) {
    auto exchange = exchangeForLiveKit(admitted);
    admitted = co_await std::move(exchange);
  }
  if (!admitted.hasLiveKitCredentials()) fail("couldNotJoinMeeting");
  auto connecting = connect(std::move(admitted));
  MediaRoom* room = co_await std::move(connecting);
  co_return room;
}

// ---- the room ----

QCoro::Task<MediaRoom*> LiveKitMeetingService::connect(MeetingSession session) {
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
    auto leaving = disconnectRoom(true);
    co_await std::move(leaving);
  } catch (...) {
    failure = std::current_exception();
  }
  turn.complete();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<MediaRoom*> LiveKitMeetingService::connectInChain(MeetingSession session) {
  if (!session.hasLiveKitCredentials()) fail("couldNotStartMeeting");
  {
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
  session_ = session;
  MediaRoom* room = room_.get();
  QPointer<MediaRoom> alive(room);
  try {
    co_await room->setMicrophoneEnabled(true);
  } catch (const std::exception& e) {
    logWarning(kTag + QStringLiteral("mic enable failed: ") + QString::fromUtf8(e.what()));
  }
  if (!alive) co_return room_.get();
  try {
    co_await room->setCameraEnabled(true);
  } catch (const std::exception& e) {
    logWarning(kTag + QStringLiteral("camera enable failed: ") + QString::fromUtf8(e.what()));
  }
  co_return room_.get();
}

QCoro::Task<std::unique_ptr<MediaRoom>> LiveKitMeetingService::openRoom(QString url, QString token) {
  MediaRoomFactory* factory = Registry::instance().find<MediaRoomFactory>();
  if (!factory || !*factory) {
    logError(kTag + QStringLiteral("no MediaRoomFactory is registered"), {.showStack = false});
    fail("couldNotStartMeeting");
  }
  for (int attempt = 1;; ++attempt) {
    MediaRoom* room = (*factory)().release();
    std::exception_ptr failure;
    try {
      co_await room->connect(url, token);
    } catch (...) {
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
      logWarning(kTag + QStringLiteral("connect timed out, retrying once: ") + describeException(failure, kLogDescription));
      continue;
    }
    std::rethrow_exception(failure);
  }
}

QCoro::Task<> LiveKitMeetingService::disconnectRoom(bool clearSession) {
  MediaRoom* room = room_.release();
  if (clearSession) session_.reset();
  if (!room) co_return;
  try {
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
    logWarning(kTag + QStringLiteral("disconnect error: ") + QString::fromUtf8(e.what()));
  }
  try {
    co_await room->dispose();
  } catch (const std::exception& e) {
    logWarning(kTag + QStringLiteral("dispose error: ") + QString::fromUtf8(e.what()));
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
  const std::optional<qint64> me = AccountSessionService::instance().activeUserIdValue();
  return me && session_->hostUserId && *me == *session_->hostUserId;
}

void LiveKitMeetingService::applyMeetingMeta(std::optional<qint64> hostUserId, std::optional<qint64> meetingId,
                                             QString role, QString title) {
  if (!session_) return;
  MeetingSession::Changes changes;
  if (hostUserId) changes.hostUserId = hostUserId;
  if (meetingId) changes.meetingId = meetingId;
  if (!title.isEmpty()) changes.title = title;
  if (!role.isEmpty()) changes.role = role;
  session_ = session_->copyWith(changes);
}

QCoro::Task<> LiveKitMeetingService::ensureSessionMetadata() {
  if (!session_) co_return;
  const MeetingSession before = *session_;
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
  if (failure) {
    logError(kTag + QStringLiteral("ensureSessionMetadata ERROR ") + describeException(failure, kLogDescription), {.showStack = false});
    co_return;
  }
  // A meeting left meanwhile stays left.
  if (!facts.found || !session_) co_return;
  MeetingSession::Changes changes;
  if (facts.meetingId) changes.meetingId = facts.meetingId;
  if (facts.hostUserId) changes.hostUserId = facts.hostUserId;
  if (!facts.title.isEmpty()) changes.title = facts.title;
  changes.waitingRoomEnabled = facts.waitingRoom;
  session_ = before.copyWith(changes);
}

QString LiveKitMeetingService::currentToken() const {
  if (room_) {
    const QString held = room_->currentToken().trimmed();
    if (!held.isEmpty()) return held;
  }
  return session_ ? session_->token : QString();
}

bool LiveKitMeetingService::hasRoomAdminGrant() const { return roomTokenGrantsAdmin(currentToken()); }

}  // namespace tolvane

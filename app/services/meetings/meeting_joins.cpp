/*
 * Gets a session with media-server credentials for a meeting, from a link, a new instant meeting
 * or an admission from the waiting room. The ways in are tried in order: the host's join first,
 * then the guest join or the exchange of slug and join code, until one yields credentials. A
 * refused host join comes back as an empty session, which tells the caller to go on, whereas a
 * failed guest join or exchange ends the whole operation with an exception. Being told to wait
 * travels as WaitingRoomException, which the fallbacks and the rewording of errors let through
 * unchanged. Sessions worth remembering are handed to `keeper_` along the way.
 */
#include "services/meetings/meeting_joins.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_datasource.h"
#include "models/meeting_links.h"
#include "services/account_session_service.h"
#include "services/meetings/meetings_service.h"

namespace tolvane {

namespace meeting_failure {

const QString& tag() {
  static const QString text = QStringLiteral("[LiveKitMeeting] ");
  return text;
}

QString describe(const std::exception_ptr& failure) { return describeException(failure, {.withDataCode = true}); }

// Does not return: callers use it as a guard and read on as if the condition held, as join does
// when it dereferences the link right after.
void raise(const char* key) {
  const QString text = translate(QString::fromLatin1(key));
  logError(tag() + text, {.showStack = false});
  throw DataException(text);
}

}  // namespace meeting_failure

namespace {

// Rethrows to learn the type, so the pointer must not be null; callers test it first.
bool isWaiting(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const WaitingRoomException&) {
    return true;
  } catch (...) {
    return false;
  }
}

// What the caller sees: the waiting room and the REST client's own failures as they are, anything else as
// the operation's failure text. (Rethrown by the caller outside its handlers: g++ 12 corrupts an exception
// rethrown inside a coroutine's catch block.)
std::exception_ptr forCaller(const std::exception_ptr& failure, const char* failureKey) {
  if (isWaiting(failure) || isDataException(failure)) return failure;
  // raise logs the text and throws; catching it at once turns it into a pointer that the caller
  // can rethrow after its own handler has closed.
  try {
    meeting_failure::raise(failureKey);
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
  // Replaces any slug the reply carries, so a later exchange posts to the same meeting as the join
  // did.
  copy["slug"] = slug.toStdString();
  return MeetingSession::fromJson(copy);
}

QString trimmedTextForm(const Json& reply, std::string_view key) {
  const Json* value = json::find(reply, key);
  // A missing key and a value without a text form both end as an empty string, so callers need
  // only test for emptiness.
  if (json::missing(value)) return {};
  return json::textForm(*value).value_or(QString()).trimmed();
}

MeetingSession bareSession(const QString& slug, const QString& joinCode) {
  MeetingSession session;
  session.slug = slug;
  session.joinCode = joinCode;
  return session;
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
    logDebug(meeting_failure::tag() + QStringLiteral("POST ") + url + QStringLiteral(" code=") + statusText(response));
    // Without a data map `reply` stays null and no error is raised here; callers tell this case by
    // is_object.
    if (const Json* data = MeetingsService::dataMap(response.json)) reply = *data;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logDebug(meeting_failure::tag() + QStringLiteral("POST ") + url + QStringLiteral(" ERROR ") +
             meeting_failure::describe(failure));
    std::rethrow_exception(forCaller(failure, failureKey));
  }
  co_return reply;
}

WaitingRoomException waitingFrom(const Json& reply, const QString& slug) {
  // The server's own names for the participant come first, then the account's. With no active
  // account the identity may stay empty.
  QString identity = trimmedTextForm(reply, "livekit_identity");
  if (identity.isEmpty()) identity = trimmedTextForm(reply, "identity");
  if (identity.isEmpty()) identity = MeetingJoins::identity().value_or(QString());
  return WaitingRoomException(slug, identity, trimmedTextForm(reply, "join_proof"));
}

// Throws WaitingRoomException when the reply says waiting and not admitted.
void throwIfWaiting(const Json& reply, const QString& slug) {
  const MeetingAdmission admission = MeetingAdmission::fromJson(&reply);
  // Both flags count: a meeting with a waiting room whose reply says admitted goes through.
  if (admission.waitingRoom && !admission.admitted) throw waitingFrom(reply, slug);
}

}  // namespace

// `what_` is built by toString from the other members, and members initialise in order of
// declaration, so it has to be declared after `slug_` and `identity_`.
WaitingRoomException::WaitingRoomException(QString slug, QString identity, QString joinProof)
    : slug_(std::move(slug)), identity_(std::move(identity)), joinProof_(std::move(joinProof)),
      what_(toString().toStdString()) {}

// Leaves the join proof out, so the text can be logged without it.
QString WaitingRoomException::toString() const {
  return QStringLiteral("WaitingRoomException(slug: ") + slug_ + QStringLiteral(", identity: ") + identity_ +
         QLatin1Char(')');
}

// Account 42 gives "user-42"; without an active account there is no identity, and tryJoinHost
// takes that as not being a host.
std::optional<QString> MeetingJoins::identity() {
  const std::optional<qint64> me = AccountSessionService::instance().activeUserIdValue();
  if (!me) return std::nullopt;
  return QStringLiteral("user-") + QString::number(*me);
}

// The form of the link picks the path. `skipAdmissionCheck` reaches the host and guest joins only;
// an exchange may still throw WaitingRoomException.
QCoro::Task<MeetingSession> MeetingJoins::join(QString guestName, QString linkOrSlug, std::optional<QString> passcode,
                                               bool skipAdmissionCheck) {
  const std::optional<MeetingLink> link = parseMeetingLink(linkOrSlug);
  if (!link) meeting_failure::raise("invalidMeetingLink");
  const QString slug = link->slug;
  const QString joinCode = link->joinCode;
  MeetingSession joined;
  if (!joinCode.isEmpty()) {
    // A link with its join code: the host's own join, else the exchange of slug and code. Neither the
    // guest join nor the admission check applies here.
    auto hostJoin = tryJoinHost(slug, passcode, skipAdmissionCheck);
    joined = co_await std::move(hostJoin);
    // An empty session from tryJoinHost means no host join, not an error, so the code from the
    // link is used next.
    if (!joined.hasLiveKitCredentials()) {
      auto exchange = exchangeForLiveKit(bareSession(slug, joinCode));
      joined = co_await std::move(exchange);
    }
  } else {
    auto guestJoin = joinBySlug(slug, guestName, passcode, skipAdmissionCheck);
    joined = co_await std::move(guestJoin);
  }
  co_return joined;
}

// Returns credentials or an empty session, and lets only WaitingRoomException out. A failure of
// the nested exchange is swallowed too, so the caller moves on to its next way in.
QCoro::Task<MeetingSession> MeetingJoins::tryJoinHost(QString slug, std::optional<QString> passcode,
                                                               bool skipAdmissionCheck) {
  MeetingSession result;
  if (!identity()) co_return result;
  Json body = Json::object();
  if (passcode && !passcode->isEmpty()) body["passcode"] = passcode->toStdString();
  const QString url = ApiConstants::meetJoinHost(slug);
  std::exception_ptr failure;
  try {
    auto request = ApiDatasource::instance().post(url, body, {}, hostJoinOptions());
    const ApiResponse response = co_await std::move(request);
    logDebug(meeting_failure::tag() + QStringLiteral("POST ") + url + QStringLiteral(" code=") + statusText(response));
    if (const Json* reply = MeetingsService::dataMap(response.json)) {
      // Thrown inside the try on purpose of the flow below: the handler stores it and the check
      // after it passes it on.
      if (!skipAdmissionCheck) throwIfWaiting(*reply, slug);
      const MeetingSession read = readWithSlug(*reply, slug);
      if (read.hasLiveKitCredentials()) {
        keeper_.keepSession(read);
        result = read;
      } else if (read.canExchange()) {
        // The exchange hands its result to `keeper_` itself, so this branch does not.
        auto exchange = exchangeForLiveKit(read);
        result = co_await std::move(exchange);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Waiting is an answer about this meeting rather than a refusal, so it must stop the fallback
    // joins.
    if (isWaiting(failure)) std::rethrow_exception(failure);
    // Not this meeting's host (or the server is unwell): the other joins still may work.
    logDebug(meeting_failure::tag() + QStringLiteral("join/host failed, trying fallback: ") +
             meeting_failure::describe(failure));
    result = MeetingSession();
  }
  co_return result;
}

// Tries the host join, then posts as a guest. The guest reply leads to one of four ends: a wait,
// ready credentials, a code to exchange, or a failure.
QCoro::Task<MeetingSession> MeetingJoins::joinBySlug(QString slug, QString guestName,
                                                              std::optional<QString> passcode,
                                                              bool skipAdmissionCheck) {
  {
    auto hostJoin = tryJoinHost(slug, passcode, skipAdmissionCheck);
    const MeetingSession hosted = co_await std::move(hostJoin);
    if (hosted.hasLiveKitCredentials()) co_return hosted;
  }
  // "  Ann " is sent as "Ann", and a name of spaces only as "Guest".
  const QString name = guestName.trimmed().isEmpty() ? QStringLiteral("Guest") : guestName.trimmed();
  Json body = {{"guest_name", name.toStdString()}};
  if (passcode && !passcode->isEmpty()) body["passcode"] = passcode->toStdString();
  const QString url = ApiConstants::meetJoin(slug);
  auto posting = postedData(url, body, "couldNotJoinMeeting");
  const Json reply = co_await std::move(posting);
  if (!reply.is_object()) meeting_failure::raise("couldNotJoinMeeting");
  if (!skipAdmissionCheck) throwIfWaiting(reply, slug);
  {
    const MeetingSession read = readWithSlug(reply, slug);
    if (read.hasLiveKitCredentials()) {
      keeper_.keepSession(read);
      co_return read;
    }
    if (!read.canExchange()) {
      if (skipAdmissionCheck) meeting_failure::raise("couldNotJoinMeeting");
      // The reply names no room and no code: the meeting's admission answer says whether this is a wait.
      auto checking = MeetingsService::instance().checkAdmission(slug);
      const MeetingAdmission admission = co_await std::move(checking);
      // The admission answer decides that this is a wait, but identity and join proof are read
      // from the join reply.
      if (admission.waitingRoom && !admission.admitted) throw waitingFrom(reply, slug);
      meeting_failure::raise("couldNotJoinMeeting");
    }
  }
  // Reached only when the reply can be exchanged, since the block above returns or throws in the
  // other cases.
  auto exchange = exchangeForLiveKit(readWithSlug(reply, slug));
  MeetingSession exchanged = co_await std::move(exchange);
  co_return exchanged;
}

// A session that already has credentials comes back untouched, without a request, so callers need
// not check first. Otherwise both slug and join code are required.
QCoro::Task<MeetingSession> MeetingJoins::exchangeForLiveKit(MeetingSession session) {
  if (session.hasLiveKitCredentials()) co_return session;
  if (session.slug.isEmpty() || session.joinCode.isEmpty()) meeting_failure::raise("couldNotStartMeeting");
  const QString slug = session.slug;
  const QString url = ApiConstants::meetExchange(slug);
  const Json body = {{"join_code", session.joinCode.toStdString()}};
  auto posting = postedData(url, body, "couldNotStartMeeting");
  const Json reply = co_await std::move(posting);
  if (!reply.is_object()) meeting_failure::raise("couldNotStartMeeting");
  // The exchange always honours the waiting room, whatever the join before it skipped.
  throwIfWaiting(reply, slug);
  const MeetingSession answer = MeetingSession::fromJson(reply);
  // Only fields the answer fills are set as changes. If the session is titled "Standup" and the
  // answer brings a token but no title, the merged session has the new token and is still
  // "Standup".
  MeetingSession::Changes changes;
  if (answer.meetingId) changes.meetingId = answer.meetingId;
  if (answer.hostUserId) changes.hostUserId = answer.hostUserId;
  if (!answer.title.isEmpty()) changes.title = answer.title;
  if (!answer.role.isEmpty()) changes.role = answer.role;
  if (!answer.livekitUrl.isEmpty()) changes.livekitUrl = answer.livekitUrl;
  if (!answer.token.isEmpty()) changes.token = answer.token;
  if (!answer.roomName.isEmpty()) changes.roomName = answer.roomName;
  // Combined with "or", so an answer that omits the flag cannot switch off a waiting room already
  // known.
  changes.waitingRoomEnabled = session.waitingRoomEnabled || answer.waitingRoomEnabled;
  const MeetingSession merged = session.copyWith(changes);
  // Tests the merged session, not the answer, so a field the answer leaves out may come from the
  // session.
  if (!merged.hasLiveKitCredentials()) meeting_failure::raise("couldNotStartMeeting");
  keeper_.keepSession(merged);
  co_return merged;
}

// The created session is kept before any join is tried, so it is already on record if a later step
// throws. When the host join yields nothing, the exchange either returns `created` as it is, if it
// has credentials, or trades its code for them.
QCoro::Task<MeetingSession> MeetingJoins::createInstant(QString title) {
  auto creating = MeetingsService::instance().createInstantMeeting(title);
  const MeetingSession created = co_await std::move(creating);
  keeper_.keepSession(created);
  auto hostJoin = hostJoinForCreated(created);
  MeetingSession chosen = co_await std::move(hostJoin);
  if (!chosen.hasLiveKitCredentials()) {
    auto exchange = exchangeForLiveKit(created);
    chosen = co_await std::move(exchange);
  }
  co_return chosen;
}

QCoro::Task<MeetingSession> MeetingJoins::hostJoinForCreated(MeetingSession created) {
  // Credentials alone are not enough to skip the request: a token without the admin grant still
  // leads to a host join, which may bring a better one.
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
      // A reply without credentials is not exchanged here; the empty result makes createInstant do
      // that with the created session.
      if (read.hasLiveKitCredentials()) {
        MeetingSession::Changes changes;
        if (read.meetingId) changes.meetingId = read.meetingId;
        if (read.hostUserId) changes.hostUserId = read.hostUserId;
        if (!read.title.isEmpty()) changes.title = read.title;
        if (!read.role.isEmpty()) changes.role = read.role;
        if (!read.roomName.isEmpty()) changes.roomName = read.roomName;
        // URL and token are taken together from the same reply, without the emptiness tests above,
        // so the new token is not paired with the older URL.
        changes.livekitUrl = read.livekitUrl;
        changes.token = read.token;
        result = created.copyWith(changes);
        logDebug(meeting_failure::tag() + QStringLiteral("POST ") + url + QStringLiteral(" code=") +
                 statusText(response) + QStringLiteral(" roomAdmin=") +
                 (roomTokenGrantsAdmin(read.token) ? QStringLiteral("true") : QStringLiteral("false")));
        keeper_.keepSession(result);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // No failure leaves this method, whatever its type, because createInstant still has the exchange
  // to fall back on.
  if (failure) {
    logDebug(meeting_failure::tag() + QStringLiteral("POST ") + url + QStringLiteral(" ERROR ") +
             meeting_failure::describe(failure) + QStringLiteral(" (falling back to exchange)"));
    result = MeetingSession();
  }
  co_return result;
}

// Finishes a join after the waiting room. Without a session object only the slug is known, and
// with no code to exchange the call ends in an error.
QCoro::Task<MeetingSession> MeetingJoins::admitted(Json sessionObject, QString slug) {
  MeetingSession admitted =
      sessionObject.is_object() ? readWithSlug(sessionObject, slug) : bareSession(slug, QString());
  if (!admitted.hasLiveKitCredentials() && admitted.canExchange()) {
    // The exchange checks the waiting room again, so WaitingRoomException can come out of here as
    // well.
    auto exchange = exchangeForLiveKit(admitted);
    admitted = co_await std::move(exchange);
  }
  if (!admitted.hasLiveKitCredentials()) meeting_failure::raise("couldNotJoinMeeting");
  co_return admitted;
}

}  // namespace tolvane

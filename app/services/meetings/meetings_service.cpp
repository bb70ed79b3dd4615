/*
 * Carries out the meeting requests to the backend and turns the replies into models. Each
 * operation builds its address and request and hands them to guarded with a small reader, which
 * awaits the reply, logs the call and settles which failure the caller sees. The readers find
 * their content through dataMap or listFromResponse, so differences in how replies are wrapped
 * stay in those two. Most operations throw a DataException on failure; the meeting info, the
 * admission check and leaving the waiting room answer without one. No meeting or session is kept
 * here between calls.
 */
#include "services/meetings/meetings_service.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_datasource.h"
#include "services/account_session_service.h"

#include <exception>

namespace tolvane {
namespace {

const QString kMeetingsApiTag = QStringLiteral("[MeetingsAPI] ");
// Failures in this service's log lines carry the backend's code.
constexpr DescribeOptions kMeetingsApiLogDescription{.withDataCode = true};

// The user's own failure text: thrown with code -1 and written to the error log.
[[noreturn]] void failMeetingsApi(const char* key) {
  const QString text = translate(QString::fromLatin1(key));
  logError(kMeetingsApiTag + text, {.showStack = false});
  throw DataException(text);
}

// The failure the caller sees: a DataException as it is (the server's own text, or the operation's), any
// other failure as the operation's own text.
std::exception_ptr forMeetingsApiCaller(const std::exception_ptr& failure, const char* failureKey) {
  if (isDataException(failure)) return failure;
  // Throwing and catching at once turns the text into an exception_ptr that can be returned, and
  // lets failMeetingsApi write the error log on the way.
  try {
    failMeetingsApi(failureKey);
  } catch (...) {
    return std::current_exception();
  }
}

// Runs one request and reads its reply under the operation's failure rule. Only the method, the address
// and the status are logged: join and admission replies carry room credentials. (Failures are rethrown
// outside the handlers: g++ 12 corrupts an exception rethrown inside a coroutine's catch block.)
template <typename Read>
auto guarded(const char* method, QString url, QString detail, const char* failureKey, QCoro::Task<ApiResponse> request,
             Read read) -> QCoro::Task<decltype(read(std::declval<const ApiResponse&>()))> {
  using Result = decltype(read(std::declval<const ApiResponse&>()));
  // `method` and `failureKey` are bare pointers still read after the request has suspended, so
  // callers must pass string literals or text that lives as long.
  std::exception_ptr failure;
  std::optional<ApiResponse> response;
  try {
    response = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  const QString call = kMeetingsApiTag + QLatin1String(method) + QLatin1Char(' ') + url + detail;
  if (failure) {
    logDebug(call + QStringLiteral(" ERROR ") + describeException(failure, kMeetingsApiLogDescription));
    std::rethrow_exception(forMeetingsApiCaller(failure, failureKey));
  }
  logDebug(call + QStringLiteral(" code=") + (response->code ? QString::number(*response->code) : QStringLiteral("none")));
  // An optional lets Result be a type without a default constructor. It cannot hold void, which is
  // why readers with nothing to report return true.
  std::optional<Result> result;
  try {
    result.emplace(read(*response));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A DataException raised through failMeetingsApi is already in the error log, so only other
    // failures, such as a reply of the wrong shape, are logged here.
    if (!isDataException(failure)) logDebug(call + QStringLiteral(" ERROR ") + describeException(failure, kMeetingsApiLogDescription));
    std::rethrow_exception(forMeetingsApiCaller(failure, failureKey));
  }
  co_return std::move(*result);
}

// A reply without a code counts as failed. 204 passes; 302 and 404 do not.
bool succeeded(const ApiResponse& response) { return response.code && *response.code >= 200 && *response.code <= 299; }

const ApiRequestOptions kActiveAccount{};

// For the waiting-room calls, which must also work for a guest who is not signed in: they name the
// joiner by identity and join proof instead of by account.
ApiRequestOptions withoutAuthorization() {
  ApiRequestOptions options;
  options.skipAuth = true;
  return options;
}

}  // namespace

Json MeetingScheduleRequest::toJson() const {
  Json invitesJson = Json::array();
  for (const MeetingInvite& invite : invites) {
    Json entry = Json::object();
    entry["email"] = invite.email.toStdString();
    // The key is always sent, with null for an invitee who has no known user id.
    entry["user_id"] = invite.userId ? Json(*invite.userId) : Json(nullptr);
    invitesJson.push_back(entry);
  }
  // The title is trimmed but the passcode goes out exactly as typed. The time is sent in UTC, so
  // 10:00 in a zone two hours ahead goes out as 08:00. With no invitees the list is an empty
  // array, not a missing key.
  return Json{{"title", title.trimmed().toStdString()},
              {"scheduled_at", scheduledAt.toUtc().toIsoString().toStdString()},
              {"passcode", passcode.toStdString()},
              {"invites", invitesJson},
              {"settings",
               {{"waiting_room", waitingRoom},
                {"allow_guests", allowGuests},
                {"allow_screen_share", allowScreenShare},
                {"mute_on_entry", muteOnEntry},
                {"max_participants", maxParticipants}}}};
}

MeetingsService& MeetingsService::instance() { return Registry::instance().service<MeetingsService>(); }

// Finds the object that holds a reply's fields. {"data": {"id": 7}} gives the inner object; {"id":
// 7} gives the body itself, and so does a "data" that is null or an array. A body that is not an
// object gives null. The pointer leads into `body` and is good only while that lives.
const Json* MeetingsService::dataMap(const Json& body) {
  if (!body.is_object()) return nullptr;
  const auto data = body.find("data");
  if (data != body.end() && data->is_object()) return &*data;
  return &body;
}

// Accepts a bare array, {"data": [...]}, {"data": {"rows": [...]}}, {"data": {"data": [...]}} and
// {"rows": [...]}, tried in that order. Anything else gives an empty list, so an unknown shape
// looks like no entries and not like a failure.
Json MeetingsService::listFromResponse(const Json& body) {
  if (body.is_array()) return body;
  if (!body.is_object()) return Json::array();
  const auto data = body.find("data");
  if (data != body.end()) {
    if (data->is_array()) return *data;
    if (data->is_object()) {
      const auto rows = data->find("rows");
      // "rows" is preferred whenever the key exists: if it is there but not an array, the inner
      // "data" is not tried and the search moves on to the outer "rows".
      const auto inner = rows != data->end() ? rows : data->find("data");
      if (inner != data->end() && inner->is_array()) return *inner;
    }
  }
  const auto rows = body.find("rows");
  if (rows != body.end() && rows->is_array()) return *rows;
  return Json::array();
}

QCoro::Task<MeetingsListPage> MeetingsService::listMeetings(int page, QString status) {
  const QString url = ApiConstants::meetingsList();
  const Json query = {{"page", page}, {"limit", kPageSize}, {"status", status.toStdString()}};
  auto request = ApiDatasource::instance().get(url, kActiveAccount, query);
  co_return co_await guarded("GET", url, QStringLiteral(" status=%1 page=%2").arg(status).arg(page), "couldNotLoadMeetings",
                             std::move(request), [page](const ApiResponse& response) {
                               // The page is read from two views of one reply: the rows, and the
                               // object around them for what the server says beside them. A bare
                               // array has no such object, and a null value is passed instead.
                               const Json* data = dataMap(response.json);
                               return MeetingsListPage::read(listFromResponse(response.json), data ? *data : Json(), page);
                             });
}

QCoro::Task<QList<ScheduledMeeting>> MeetingsService::listUpcomingMeetings() {
  // Only the first page is fetched, so the result holds no more than what the server puts on one
  // page.
  const MeetingsListPage page = co_await listMeetings(1, QStringLiteral("upcoming"));
  co_return page.items;
}

QCoro::Task<MeetingsListPage> MeetingsService::listPastMeetings(int page) {
  co_return co_await listMeetings(page, QStringLiteral("past"));
}

QCoro::Task<MeetingSession> MeetingsService::createInstantMeeting(QString title) {
  const QString url = ApiConstants::meetingsInstant();
  auto request = ApiDatasource::instance().post(url, Json{{"title", title.toStdString()}});
  MeetingSession created =
      co_await guarded("POST", url, {}, "couldNotStartMeeting", std::move(request), [](const ApiResponse& response) {
        const Json* data = dataMap(response.json);
        if (!data) failMeetingsApi("couldNotStartMeeting");
        MeetingSession session = MeetingSession::fromJson(*data);
        // A session is of use only if it already has the room's credentials or can be exchanged
        // for them. With neither there is no way into the room, so it fails here and not later
        // during the join.
        if (!session.canExchange() && !session.hasLiveKitCredentials()) failMeetingsApi("couldNotStartMeeting");
        return session;
      });
  // Only gaps are filled: a host id or role sent by the server stays as it is. If nobody is signed
  // in, the host id may remain empty.
  MeetingSession::Changes changes;
  if (!created.hostUserId) changes.hostUserId = AccountSessionService::instance().activeUserIdValue();
  if (created.role.isEmpty()) changes.role = QStringLiteral("host");
  // Kept by the meeting service alone, which lets it go with the meeting: a copy here outlived it, room
  // token and all.
  const MeetingSession current = created.copyWith(changes);
  co_return current;
}

QCoro::Task<ScheduledMeeting> MeetingsService::scheduleMeeting(MeetingScheduleRequest schedule) {
  const QString url = ApiConstants::meetingsSchedule();
  auto request = ApiDatasource::instance().post(url, schedule.toJson());
  // The reader holds `schedule` by reference. That works because the parameter lives in this
  // coroutine's frame, which stays until the awaited call has finished.
  co_return co_await guarded("POST", url, {}, "couldNotScheduleMeeting", std::move(request),
                             [&schedule](const ApiResponse& response) {
                               // The copy below is used only when the body is not an object. It
                               // carries just the title and the time, so callers cannot count on a
                               // server id in it.
                               if (const Json* data = dataMap(response.json)) return ScheduledMeeting::fromJson(*data);
                               // Nothing to read back: the meeting as it was asked for.
                               ScheduledMeeting local;
                               local.title = schedule.title.trimmed();
                               local.scheduledAt = schedule.scheduledAt.toLocal();
                               return local;
                             });
}

QCoro::Task<MeetingDetail> MeetingsService::getMeetingDetail(qint64 meetingId) {
  const QString url = ApiConstants::meetingsDetail(meetingId);
  auto request = ApiDatasource::instance().get(url);
  co_return co_await guarded("GET", url, {}, "couldNotLoadMeetingDetails", std::move(request), [](const ApiResponse& r) {
    const Json* data = dataMap(r.json);
    // Null only for a body that is not an object; an object without the expected fields still goes
    // to fromJson.
    if (!data) failMeetingsApi("couldNotLoadMeetingDetails");
    return MeetingDetail::fromJson(*data);
  });
}

QCoro::Task<QList<WaitingParticipant>> MeetingsService::listWaitingParticipants(qint64 meetingId) {
  const QString url = ApiConstants::meetingsWaiting(meetingId);
  auto request = ApiDatasource::instance().get(url);
  co_return co_await guarded("GET", url, {}, "couldNotLoadWaitingParticipants", std::move(request),
                             [](const ApiResponse& r) {
                               QList<WaitingParticipant> waiting;
                               for (const Json& entry : listFromResponse(r.json)) {
                                 // An entry that is not an object is passed over, so that one bad
                                 // row does not cost the host the whole list.
                                 if (!entry.is_object()) continue;
                                 WaitingParticipant p = WaitingParticipant::fromJson(entry);
                                 // The reply may still list people who have been let in; an
                                 // admission time marks them, and they are left out.
                                 if (!p.admittedAt) waiting.append(p);
                               }
                               return waiting;
                             });
}

QCoro::Task<> MeetingsService::admitParticipant(QString identity, qint64 meetingId) {
  const QString url = ApiConstants::meetingsAdmit(meetingId);
  auto request = ApiDatasource::instance().post(url, Json{{"identity", identity.toStdString()}});
  co_await guarded("POST", url, {}, "couldNotAdmitParticipant", std::move(request), [](const ApiResponse& r) {
    // A reply that arrives is not yet a success: a code outside 200 to 299, or none at all,
    // becomes the operation's failure.
    if (!succeeded(r)) failMeetingsApi("couldNotAdmitParticipant");
    return true;
  });
}

QCoro::Task<> MeetingsService::cancelMeeting(qint64 meetingId) {
  const QString url = ApiConstants::meetingsCancel(meetingId);
  auto request = ApiDatasource::instance().post(url);
  co_await guarded("POST", url, {}, "couldNotCancelMeeting", std::move(request), [](const ApiResponse&) { return true; });
}

QCoro::Task<> MeetingsService::completeMeeting(qint64 meetingId) {
  const QString url = ApiConstants::meetingsComplete(meetingId);
  auto request = ApiDatasource::instance().post(url);
  co_await guarded("POST", url, {}, "couldNotEndMeeting", std::move(request), [](const ApiResponse& r) {
    // As with admitting, the meeting counts as ended only on a 2xx code.
    if (!succeeded(r)) failMeetingsApi("couldNotEndMeeting");
    return true;
  });
}

QCoro::Task<bool> MeetingsService::setRecording(qint64 meetingId, bool start) {
  const QString url = start ? ApiConstants::meetingsRecordingStart(meetingId)
                            : ApiConstants::meetingsRecordingStop(meetingId);
  // One key serves both the check in the reader and any failure of the request, so the user reads
  // about starting or stopping to match what was asked.
  const char* key = start ? "couldNotStartRecording" : "couldNotStopRecording";
  auto request = ApiDatasource::instance().post(url);
  co_return co_await guarded("POST", url, {}, key, std::move(request), [key, start](const ApiResponse& r) {
    if (!succeeded(r)) failMeetingsApi(key);
    const Json* data = dataMap(r.json);
    const Json* active = data ? json::find(*data, "recording_active") : nullptr;
    // The server's word on the state wins: a start answered with "recording_active": false returns
    // false. Without a boolean there, the 2xx code is taken to mean that the requested state was
    // reached.
    return active && active->is_boolean() ? active->get<bool>() : start;
  });
}

QCoro::Task<QString> MeetingsService::getMeetingRecordingUrl(qint64 meetingId) {
  const QString url = ApiConstants::meetingsRecordingUrl(meetingId);
  auto request = ApiDatasource::instance().get(url);
  co_return co_await guarded("GET", url, {}, "couldNotLoadRecording", std::move(request), [](const ApiResponse& r) {
    const Json* data = dataMap(r.json);
    const Json* link = data ? json::find(*data, "url") : nullptr;
    const QString text = link && link->is_string() ? json::toQString(*link).trimmed() : QString();
    // A missing, blank or non-text "url" is a failure, so a caller that gets a result always has
    // some text to open.
    if (text.isEmpty()) failMeetingsApi("couldNotLoadRecording");
    return text;
  });
}

QCoro::Task<std::optional<MeetingInfo>> MeetingsService::getMeetingInfo(QString slug) {
  const QString url = ApiConstants::meetInfo(slug.trimmed());
  // Stays empty both when the request fails and when the reply is not an object; the caller cannot
  // tell the two apart.
  std::optional<MeetingInfo> info;
  try {
    auto request = ApiDatasource::instance().get(url);
    info = co_await guarded("GET", url, {}, "couldNotLoadMeetingDetails", std::move(request),
                            [](const ApiResponse& r) -> std::optional<MeetingInfo> {
                              const Json* data = dataMap(r.json);
                              if (!data) return std::nullopt;
                              return MeetingInfo{.requiresPasscode = json::flag(*data, "requires_passcode"),
                                                 .title = json::text(*data, "title").trimmed()};
                            });
  } catch (...) {
    // Logged by the request; without the info the caller asks for everything it might need.
  }
  co_return info;
}

QCoro::Task<MeetingAdmission> MeetingsService::checkAdmission(QString slug, std::optional<QString> identity,
                                                              QString joinProof, bool admitOnError) {
  // The answer when the server cannot be asked or gives no usable reply. With admitOnError true
  // the joiner counts as admitted; with false they stay in the waiting room.
  const MeetingAdmission fallback{.admitted = admitOnError, .waitingRoom = !admitOnError};
  QString who = identity ? identity->trimmed() : QString();
  // A blank identity falls back to the signed-in user, so id 42 asks as "user-42", the form in
  // which signed-in joiners are named.
  if (who.isEmpty()) {
    if (const std::optional<qint64> me = AccountSessionService::instance().activeUserIdValue())
      who = QStringLiteral("user-") + QString::number(*me);
  }
  // With nobody to ask about or no meeting to ask in, the fallback is returned and no request is
  // sent.
  if (who.isEmpty() || slug.trimmed().isEmpty()) co_return fallback;
  const QString url = ApiConstants::meetAdmission(slug.trimmed());
  ApiRequestOptions options = withoutAuthorization();
  // The proof travels in a header, which keeps it out of the address and the query; the log line
  // shows the identity alone.
  if (!joinProof.isEmpty()) options.headers["X-Meet-Join-Proof"] = joinProof.toUtf8();
  try {
    auto request = ApiDatasource::instance().get(url, options, Json{{"identity", who.toStdString()}});
    // The co_await has to stay inside the try: returning the task unawaited would let its failure
    // pass the handler and reach the caller instead of the fallback.
    co_return co_await guarded("GET", url, QStringLiteral(" identity=") + who, "couldNotJoinMeeting", std::move(request),
                               [](const ApiResponse& r) { return MeetingAdmission::fromJson(dataMap(r.json)); });
  } catch (...) {
  }
  co_return fallback;
}

QCoro::Task<> MeetingsService::leaveWaitingRoom(QString slug, QString identity, QString joinProof) {
  // Both values are needed to say who leaves which meeting; if either is blank, the call ends
  // quietly.
  if (slug.trimmed().isEmpty() || identity.trimmed().isEmpty()) co_return;
  const QString url = ApiConstants::meetLeave(slug.trimmed());
  Json body = {{"identity", identity.toStdString()}};
  // Here the proof goes in the body, unlike the admission check, and is left out when there is
  // none.
  if (!joinProof.isEmpty()) body["join_proof"] = joinProof.toStdString();
  try {
    auto request = ApiDatasource::instance().post(url, body, {}, withoutAuthorization());
    co_await guarded("POST", url, {}, "couldNotJoinMeeting", std::move(request), [](const ApiResponse&) { return true; });
  } catch (...) {
    // Logged by the request; the guest has left either way.
  }
}

}  // namespace tolvane

/*
 * Talks to the backend's calendar endpoints and turns the replies into models. Each call builds
 * its request, awaits it through sent, which logs a failed request, and then passes the reply to
 * readReply, which logs the status and runs a small reader over the JSON. A failure at either step
 * is logged and reaches the caller as an exception. Titles, ids and the read permission are
 * checked before a request is made, so a refused call sends nothing.
 */
#include "services/calendar/calendar_service.h"

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_datasource.h"
#include "models/role_permissions.h"

#include <exception>

namespace tolvane {
namespace {

const ApiRequestOptions kActiveAccount{};

// One line per call: method, path and status, never the reply, which carries names, numbers and e-mails.
void logCalendarFailure(const char* method, const QString& path, const std::exception_ptr& failure) {
  const QString call = QStringLiteral("[CalendarAPI] ") + QLatin1String(method) + QLatin1Char(' ') + path;
  try {
    // Rethrowing is how the type of the stored exception is found again; DataException is caught
    // first so that its code gets into the line.
    std::rethrow_exception(failure);
  } catch (const DataException& e) {
    // arg is applied before the message is appended, so a percent sign in the message is not taken
    // for a placeholder.
    logError(call + QStringLiteral(" ERROR code=%1 message=").arg(e.code()) + e.message(), {.showStack = false});
  } catch (const std::exception& e) {
    logError(call + QStringLiteral(" ERROR ") + QString::fromUtf8(e.what()), {.showStack = false});
  } catch (...) {
    logError(call + QStringLiteral(" ERROR unknown failure"), {.showStack = false});
  }
}

// The request's reply; a failure is logged and passed on. (Rethrown outside the handler: g++ 12 corrupts
// an exception rethrown inside a coroutine's catch block.)
QCoro::Task<ApiResponse> sent(const char* method, QString path, QCoro::Task<ApiResponse> request) {
  ApiResponse response;
  std::exception_ptr failure;
  try {
    response = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logCalendarFailure(method, path, failure);
    std::rethrow_exception(failure);
  }
  co_return response;
}

// Logs the reply's status, then reads it; a reply that cannot be read is a failure of the call too.
template <typename Read>
auto readReply(const char* method, const QString& path, const ApiResponse& response, Read read) {
  logInfo(QStringLiteral("[CalendarAPI] ") + QLatin1String(method) + QLatin1Char(' ') + path + QStringLiteral(" code=") +
          (response.code ? QString::number(*response.code) : QStringLiteral("none")));
  try {
    return read(response.json);
  } catch (...) {
    logCalendarFailure(method, path, std::current_exception());
    // Rethrowing in the handler is fine here, since this is an ordinary function and not a
    // coroutine.
    throw;
  }
}

QList<CalendarEventModel> eventList(const Json& data) {
  QList<CalendarEventModel> events;
  // Data that is not a list reads as no events, whereas a list element that is not an object is an
  // error.
  if (!data.is_array()) return events;
  for (const Json& element : data) {
    // One unreadable event fails the page rather than showing a calendar with a hole in it.
    if (!element.is_object()) throw Json::type_error::create(302, "calendar event is not an object", &element);
    events.append(CalendarEventModel::fromJson(element));
  }
  return events;
}

// Treats a null member like a missing one. The pointer leads into object, so it is good only as
// long as that JSON lives.
const Json* presentMember(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The event a create or update reply describes, read over the event that was sent; `namedId` tells whether
// the reply carried an id at all.
CalendarEventModel savedEvent(const Json& body, const CalendarEventModel& sent, bool* namedId) {
  const Json* data = presentMember(body, "data");
  // The event is looked for under "data" first, then in the body itself if that has an id.
  // {"data": {"title": "A"}} is used but leaves namedId false; {"id": 7} is read directly; an
  // empty object gives back the sent event.
  const Json* object = data && data->is_object() ? data : (presentMember(body, "id") ? &body : nullptr);
  *namedId = object && presentMember(*object, "id");
  return object ? CalendarEventModel::fromJson(*object, sent) : sent;
}

void requireTitle(const CalendarEventModel& event) {
  if (event.title.trimmed().isEmpty()) throw DataException(translate(QStringLiteral("Please enter name")));
}

QString utcText(const DateTime& moment) { return moment.toUtc().toIsoString(); }

}  // namespace

CalendarService& CalendarService::instance() { return Registry::instance().service<CalendarService>(); }

std::optional<qint64> CalendarService::storedId(const CalendarEventModel& event) {
  // "42" gives 42, while "0", "-3" and "abc" give none, as does a temporary event whatever its id
  // looks like.
  if (event.temporaryId) return std::nullopt;
  bool ok = false;
  const qint64 id = event.id.toLongLong(&ok);
  return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

QCoro::Task<BaseResponseModel<QList<CalendarEventModel>>> CalendarService::listEvents(int page) {
  const QString path = ApiConstants::calendarEvents();
  const Json query = {{"page", page}, {"limit", kPageSize}};
  auto request = ApiDatasource::instance().get(path, kActiveAccount, query);
  const ApiResponse response = co_await sent("GET", path, std::move(request));
  co_return readReply("GET", path, response, [](const Json& body) {
    return BaseResponseModel<QList<CalendarEventModel>>::fromJson(body, eventList);
  });
}

QCoro::Task<QList<CalendarEventModel>> CalendarService::listAllEvents() {
  QList<CalendarEventModel> events;
  if (!userHasPermission(QStringLiteral("calendarevent.read"))) co_return events;
  // With a lastPage of 3 the pages 1, 2 and 3 are fetched; a first reply without a paging block
  // ends the loop after page 1. If a page fails, the exception ends the listing and the pages
  // already read are not returned.
  for (int page = 1; page <= kMaxPages; ++page) {
    const auto reply = co_await listEvents(page);
    const QList<CalendarEventModel> pageEvents = reply.data.value_or(QList<CalendarEventModel>());
    events.append(pageEvents);
    // With a paging block an empty page in the middle does not end the listing; without one, an empty page
    // (or a first page that may well be everything) does.
    if (reply.meta ? page >= reply.meta->lastPage : (pageEvents.isEmpty() || page == 1)) break;
  }
  co_return events;
}

// event is taken by value because the coroutine can outlive the caller's argument; the reader's
// reference below points at this copy.
QCoro::Task<CalendarEventModel> CalendarService::createEvent(CalendarEventModel event) {
  requireTitle(event);
  const QString path = ApiConstants::calendarEvents();
  const Json body = event.toUpsertPayload();
  auto request = ApiDatasource::instance().post(path, body);
  const ApiResponse response = co_await sent("POST", path, std::move(request));
  co_return readReply("POST", path, response, [&event](const Json& reply) {
    bool namedId = false;
    CalendarEventModel saved = savedEvent(reply, event, &namedId);
    // With this mark storedId gives none, so updateEvent refuses such an event.
    if (!namedId) saved.temporaryId = true;
    return saved;
  });
}

QCoro::Task<CalendarEventModel> CalendarService::updateEvent(CalendarEventModel event) {
  requireTitle(event);
  const std::optional<qint64> id = storedId(event);
  // Thrown before the request is built: an event without a backend id has no path to be sent to.
  if (!id) throw DataException(translate(QStringLiteral("Something went wrong")));
  const QString path = ApiConstants::calendarEventById(*id);
  const Json body = event.toUpsertPayload();
  auto request = ApiDatasource::instance().put(path, body);
  const ApiResponse response = co_await sent("PUT", path, std::move(request));
  co_return readReply("PUT", path, response, [&event](const Json& reply) {
    bool namedId = false;
    // Whether the reply named an id does not matter here, since the sent event already carries a
    // stored one.
    return savedEvent(reply, event, &namedId);
  });
}

QCoro::Task<> CalendarService::deleteEvent(qint64 id) {
  const QString path = ApiConstants::calendarEventById(id);
  auto request = ApiDatasource::instance().deleteRequest(path);
  const ApiResponse response = co_await sent("DELETE", path, std::move(request));
  // The body is ignored; readReply is used for its status line.
  readReply("DELETE", path, response, [](const Json&) { return true; });
}

QCoro::Task<QList<MemberAvailabilityModel>> CalendarService::checkMemberAvailability(
    DateTime start, DateTime end, QList<TeamChatUserModel> members, std::optional<qint64> excludeEventId) {
  if (members.isEmpty()) co_return QList<MemberAvailabilityModel>();
  Json list = Json::array();
  for (const TeamChatUserModel& m : members) list.push_back(CalendarEventModel::memberPayload(m));
  const QString path = ApiConstants::calendarMemberAvailability();
  // The members travel as one query value, so their array is written out as JSON text; both times
  // are sent in UTC.
  const Json query = {{"start", utcText(start).toStdString()}, {"end", utcText(end).toStdString()}, {"members", list.dump()}};
  auto request = ApiDatasource::instance().get(path, kActiveAccount, query);
  const ApiResponse response = co_await sent("GET", path, std::move(request));
  co_return readReply("GET", path, response, [excludeEventId](const Json& body) {
    QList<MemberAvailabilityModel> answer;
    const Json* data = presentMember(body, "data");
    if (!data || !data->is_array()) return answer;
    // Unlike in eventList, an element that is not an object is skipped and the rest of the answer
    // is kept.
    for (const Json& element : *data)
      if (element.is_object()) answer.append(MemberAvailabilityModel::fromJson(element).excludingEvent(excludeEventId));
    return answer;
  });
}

}  // namespace tolvane

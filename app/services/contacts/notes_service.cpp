#include "services/contacts/notes_service.h"

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_datasource.h"
#include "services/messaging/account_request.h"

namespace tolvane {
namespace {

QString somethingWentWrong() { return translate(QStringLiteral("Something went wrong")); }

[[noreturn]] void failLogged(const QString& why) {
  logError(QStringLiteral("[NotesAPI] ") + why, {.showStack = false});
  throw DataException(somethingWentWrong(), -1);
}

// Notes are private text: the line says what was asked and how it ended, not what came back.
void logReply(const char* method, const QString& path, const ApiResponse& response) {
  QString shape = QStringLiteral("none");
  if (response.json.is_object()) {
    const auto data = response.json.find("data");
    if (data == response.json.end()) shape = QStringLiteral("no data");
    else if (data->is_array()) shape = QStringLiteral("%1 notes").arg(data->size());
    else shape = QString::fromLatin1(data->type_name());
    const auto success = response.json.find("success");
    if (success != response.json.end() && success->is_boolean())
      shape += success->get<bool>() ? QStringLiteral(", success") : QStringLiteral(", success false");
  }
  logDebug(QStringLiteral("[NotesAPI] %1 %2 code=%3 reply=%4")
               .arg(QLatin1String(method), path, QString::number(response.code.value_or(0)), shape));
}

void logNotesFailure(const char* method, const QString& path, const DataException& e) {
  logDebug(QStringLiteral("[NotesAPI] %1 %2 ERROR code=%3").arg(QLatin1String(method), path).arg(e.code()));
}

void logNotesFailure(const char* method, const QString& path, const std::exception& e) {
  logDebug(QStringLiteral("[NotesAPI] %1 %2 ERROR %3").arg(QLatin1String(method), path, QString::fromUtf8(e.what())));
}

// The one identifying parameter of a request.
Json ownerParameters(const NoteOwner& owner) {
  if (owner.contactId && *owner.contactId > 0) return {{"contact_id", *owner.contactId}};
  const QString phone = owner.phoneNumber.trimmed();
  if (!phone.isEmpty()) return {{"phone_number", phone.toStdString()}};
  failLogged(QStringLiteral("a note request names neither a contact nor a number"));
}

[[noreturn]] void failBadReply() { throw DataException(translate(QStringLiteral("Could not get the correct response")), -1); }

QList<NoteModel> notesOf(const Json& data) {
  QList<NoteModel> out;
  if (!data.is_array()) return out;
  for (const Json& element : data) {
    if (!element.is_object()) failBadReply();
    out.append(NoteModel::fromJson(element));
  }
  return out;
}

// Logs the failure in flight and passes it on unchanged: the REST client's, a missing owner, a reply of the
// wrong shape.
[[noreturn]] void rethrowLogged(const char* method, const QString& path) {
  try {
    throw;
  } catch (const DataException& e) {
    logNotesFailure(method, path, e);
    throw;
  } catch (const std::exception& e) {
    logNotesFailure(method, path, e);
    throw;
  }
}

}  // namespace

NotesService& NotesService::instance() { return Registry::instance().service<NotesService>(); }

QCoro::Task<BaseResponseModel<QList<NoteModel>>> NotesService::listNotes(NoteOwner owner) {
  const QString path = ApiConstants::notes();
  try {
    Json query = ownerParameters(owner);
    query["page"] = 1;
    query["limit"] = 50;
    const ApiResponse response = co_await ApiDatasource::instance().get(path, kActive, query);
    logReply("GET", path, response);
    if (!response.json.is_object()) failBadReply();
    co_return BaseResponseModel<QList<NoteModel>>::fromJson(response.json, &notesOf);
  } catch (...) {
    rethrowLogged("GET", path);
  }
}

QCoro::Task<std::optional<NoteModel>> NotesService::createNote(NoteOwner owner, QString content) {
  const QString text = content.trimmed();
  if (text.isEmpty()) failLogged(QStringLiteral("a blank note was not sent"));
  const QString path = ApiConstants::notes();
  try {
    Json body = {{"content", text.toStdString()}};
    body.update(ownerParameters(owner));
    ApiBody payload = std::move(body);
    const ApiResponse response = co_await ApiDatasource::instance().post(path, std::move(payload));
    logReply("POST", path, response);
    if (!response.json.is_object()) co_return std::nullopt;
    const auto data = response.json.find("data");
    if (data == response.json.end() || data->is_null()) co_return std::nullopt;
    if (!data->is_object()) failBadReply();
    co_return NoteModel::fromJson(*data);
  } catch (...) {
    rethrowLogged("POST", path);
  }
}

QCoro::Task<bool> NotesService::deleteNote(qint64 noteId) {
  const QString path = ApiConstants::noteById(noteId);
  try {
    const ApiResponse response = co_await ApiDatasource::instance().deleteRequest(path);
    logReply("DELETE", path, response);
    if (response.json.is_object()) {
      const auto success = response.json.find("success");
      // A server that says it did not delete is believed over its status code.
      if (success != response.json.end() && success->is_boolean()) co_return success->get<bool>();
    }
    const int code = response.code.value_or(0);
    co_return code >= 200 && code <= 299;
  } catch (...) {
    rethrowLogged("DELETE", path);
  }
}

}  // namespace tolvane

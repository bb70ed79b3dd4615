/*
 * Carries out the preference calls against the REST API and turns each reply into a typed record
 * or a DataException with a message fit for display. Every operation awaits its request, then
 * checks that the body is an object, that success is true and, for single records, that data is an
 * object. The service caches nothing, so callers hold the result themselves. Uploads are checked
 * locally before the request is built.
 */
#include "services/preferences_service.h"

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_datasource.h"

#include <QFileInfo>

namespace tolvane {
namespace {

// The body as an object, or the "Could not get the correct response" failure.
const Json& objectBody(const Json& body) {
  // The same object is returned by reference, so the reply must stay alive while the result is in
  // use.
  if (!body.is_object()) throw DataException(translate(QStringLiteral("Could not get the correct response")), -1);
  return body;
}

[[noreturn]] void refuse(const Json& body, const char* fallbackKey) {
  auto it = body.find("message");
  QString message;
  // The server's own message wins when it is non-empty text; a missing message, a number or ""
  // falls back to the translated key.
  if (it != body.end() && it->is_string()) message = QString::fromStdString(it->get<std::string>());
  if (message.isEmpty()) message = translate(QString::fromUtf8(fallbackKey));
  throw DataException(message, -1);
}

bool succeeded(const Json& body) {
  auto it = body.find("success");
  // Only the boolean true counts; 1 or the text "true" is treated as failure.
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

// T is deduced from the reader passed in, such as SavedPreferences::fromJson. A reply that reports
// success but has no data object is refused like a failed one.
template <typename T>
T readRecord(const Json& raw, const char* fallbackKey, T (*read)(const Json&)) {
  const Json& body = objectBody(raw);
  auto data = body.find("data");
  if (succeeded(body) && data != body.end() && data->is_object()) return read(*data);
  refuse(body, fallbackKey);
}

}  // namespace

PreferencesService& PreferencesService::instance() { return Registry::instance().service<PreferencesService>(); }

// The datasource passed to the constructor is not owned and must outlive the service; without one
// the shared instance is looked up on each call.
ApiDatasource& PreferencesService::api() const { return api_ ? *api_ : ApiDatasource::instance(); }

QCoro::Task<SavedPreferences> PreferencesService::fetchPreferences() {
  const QString path = ApiConstants::preferences();
  const ApiResponse reply = co_await api().get(path);
  co_return readRecord(reply.json, "couldNotLoadPreferences", &SavedPreferences::fromJson);
}

QCoro::Task<VisibleSettings> PreferencesService::fetchVisibleSettings() {
  const QString path = ApiConstants::preferencesVisibleSettings();
  const Json query{{"device", preferencesDevice}};
  const ApiRequestOptions options;
  const ApiResponse reply = co_await api().get(path, options, query);
  co_return readRecord(reply.json, "couldNotLoadPreferences", &VisibleSettings::fromJson);
}

QCoro::Task<QList<VoicemailColleague>> PreferencesService::fetchDistributionCandidates() {
  const QString path = ApiConstants::voicemailDistributionCandidates();
  const ApiResponse reply = co_await api().get(path);
  const Json& body = objectBody(reply.json);
  // Checked by hand rather than through readRecord, because here data is an array and its absence
  // means an empty list, not an error.
  if (!succeeded(body)) refuse(body, "couldNotLoadPreferences");
  QList<VoicemailColleague> out;
  auto data = body.find("data");
  if (data != body.end() && data->is_array()) {
    for (const Json& item : *data) {
      // Entries that are not objects are skipped, so one malformed item does not lose the rest.
      if (item.is_object()) out << VoicemailColleague::fromJson(item);
    }
  }
  co_return out;
}

QCoro::Task<SavedPreferences> PreferencesService::patchPreferences(Json changes) {
  const QString path = ApiConstants::preferences();
  const ApiResponse reply = co_await api().patch(path, changes);
  // The result comes from the reply's data, not from the changes sent, so it reflects what the
  // server reports after the save.
  co_return readRecord(reply.json, "couldNotSavePreference", &SavedPreferences::fromJson);
}

QCoro::Task<SavedPreferences> PreferencesService::deleteGreeting() {
  const QString path = ApiConstants::voicemailGreeting();
  const ApiResponse reply = co_await api().deleteRequest(path);
  co_return readRecord(reply.json, "couldNotSavePreference", &SavedPreferences::fromJson);
}

// Only the text after the last dot counts, in any letter case: "Hello.MP3" gives "audio/mpeg",
// while "hello.mp3.txt" gives an empty result. uploadGreeting takes empty as a refusal.
QString PreferencesService::greetingContentType(const QString& path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  const QString ext = path.mid(dot + 1).toLower();
  if (ext == QLatin1String("mp3")) return QStringLiteral("audio/mpeg");
  if (ext == QLatin1String("wav")) return QStringLiteral("audio/wav");
  if (ext == QLatin1String("ogg")) return QStringLiteral("audio/ogg");
  if (ext == QLatin1String("m4a")) return QStringLiteral("audio/mp4");
  if (ext == QLatin1String("webm")) return QStringLiteral("audio/webm");
  return {};
}

QString PreferencesService::greetingFileName(const QString& path) {
  // lastIndexOf gives -1 for an absent separator, so a bare "hi.wav" is returned whole from
  // position 0. For "C:\a\hi.wav" the cut is 4 and the name starts at 5.
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

QCoro::Task<SavedPreferences> PreferencesService::uploadGreeting(QString path) {
  const QFileInfo file(path);
  if (!file.exists() || !file.isFile()) throw DataException(translate(QStringLiteral("invalidAudioType")), -1);
  // The limit is inclusive: a file of exactly 10485760 bytes passes and one byte more is refused.
  if (file.size() > kMaxGreetingBytes) throw DataException(translate(QStringLiteral("audioFileTooLarge")), -1);
  const QString contentType = greetingContentType(path);
  if (contentType.isEmpty()) throw DataException(translate(QStringLiteral("invalidAudioType")), -1);

  ApiMultipartForm form;
  // The form gets the bare file name, which keeps the user's folder names out of that field.
  form.addFile(QStringLiteral("file"), path, greetingFileName(path), contentType);
  const QString endpoint = ApiConstants::voicemailGreeting();
  const ApiBody body = form;
  const ApiResponse reply = co_await api().post(endpoint, body);
  co_return readRecord(reply.json, "couldNotSavePreference", &SavedPreferences::fromJson);
}

}  // namespace tolvane

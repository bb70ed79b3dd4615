/*
 * Turns fax operations into REST requests through ApiDatasource and the replies into models.
 * Conversation details, started conversations and sent or retried faxes pass through dataMap,
 * which checks the success flag and unwraps `data`; the two list calls leave that envelope to
 * BaseResponseModel. Malformed replies and refused downloads end in fail, which logs and throws
 * DataException. No state is kept between calls.
 */
#include "services/fax/fax_service.h"

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_constants.h"
#include "models/role_permissions.h"
#include "services/fax/fax_download.h"
#include "services/messaging/account_request.h"

#include <QDate>
#include <QMimeDatabase>
#include <QTime>

#include <algorithm>

namespace tolvane {
namespace {

constexpr qint64 kUploadTimeoutMs = 120'000;

// Raised and logged: what every malformed reply and refused download ends in.
[[noreturn]] void fail(const QString& message) {
  logError(QStringLiteral("[FaxService] ") + message, {.showStack = false});
  throw DataException(message, -1);
}

[[noreturn]] void failBadReply() { fail(translate(QStringLiteral("Could not get the correct response"))); }

// Returns a reference into `body`, as dataMap does, so the response must outlive the result; the
// callers hold it in a local variable.
const Json& map(const Json& body) {
  if (!body.is_object()) failBadReply();
  return body;
}

// Only an explicit boolean false in `success` counts as a refusal; a missing or differently typed
// flag is let through. The server's own message, when not empty, becomes the exception's text.
// After that `data` must be an object, so a list or null there fails as a malformed reply.
const Json& dataMap(const Json& body) {
  const Json& reply = map(body);
  const auto success = reply.find("success");
  if (success != reply.end() && success->is_boolean() && !success->get<bool>()) {
    const auto message = reply.find("message");
    if (message != reply.end() && message->is_string() && !message->get<std::string>().empty())
      fail(QString::fromStdString(message->get<std::string>()));
    failBadReply();
  }
  const auto data = reply.find("data");
  if (data == reply.end() || !data->is_object()) failBadReply();
  return *data;
}

// An id of 1 or more is kept; a missing, zero or negative one is replaced by the conversation's.
FaxMessage withChatId(const FaxMessage& message, qint64 chatId) {
  if (message.chatId && *message.chatId >= 1) return message;
  return message.copyWith(chatId);
}

// Accepts two shapes: the fax as an object under `message` inside `data`, or its fields directly
// in `data`. A `message` that is plain text counts as the second shape.
FaxMessage messageOf(const Json& body) {
  const Json& data = dataMap(body);
  const auto inner = data.find("message");
  return FaxMessage::fromJson(inner != data.end() && inner->is_object() ? *inner : data);
}

// Data that is not an array gives an empty list, and elements that are not objects are skipped, so
// one odd entry does not cost the rest.
template <typename T>
QList<T> objectsOf(const Json& data, T (*read)(const Json&)) {
  QList<T> out;
  if (!data.is_array()) return out;
  for (const Json& element : data)
    if (element.is_object()) out.append(read(element));
  return out;
}

// The fallback time is static because the sort calls this twice for each comparison.
DateTime sortTime(const FaxMessage& m) {
  static const DateTime epochLocal =
      DateTime::fromQDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime));
  return m.createdAt ? *m.createdAt : epochLocal;
}

// A missing or null field gives an empty string. A value that is not a string is written out as
// JSON, so the number 5550100 reads "5550100".
QString trimmedFieldText(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return (it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump()))
      .trimmed();
}

// A header can hold several values; they are joined with blanks into one text, and a missing
// header gives an empty string.
QString joinedHeader(const ApiBytesResponse& response, const QString& name) {
  const auto it = response.headers.find(name);
  return it == response.headers.end() ? QString() : it->second.join(u' ');
}

}  // namespace

FaxService& FaxService::instance() { return Registry::instance().service<FaxService>(); }

QCoro::Task<BaseResponseModel<QList<FaxConversation>>> FaxService::getConversations(int limit, int page) {
  if (!userHasPermission(QStringLiteral("fax.read"))) co_return emptyListReply<FaxConversation>();
  const Json query = {{"limit", limit}, {"page", page}, {"sort", "-last_message_at"}};
  const ApiResponse response = co_await ApiDatasource::instance().get(ApiConstants::fax(), kActive, query);
  co_return BaseResponseModel<QList<FaxConversation>>::fromJson(
      map(response.json), [](const Json& data) { return objectsOf(data, &FaxConversation::fromJson); });
}

// The sort is stable, so messages with equal times, or with none, keep the order they came in.
void sortFaxMessages(QList<FaxMessage>& messages) {
  std::stable_sort(messages.begin(), messages.end(),
                   [](const FaxMessage& a, const FaxMessage& b) { return sortTime(a).isBefore(sortTime(b)); });
}

QCoro::Task<FaxConversation> FaxService::getConversation(qint64 chatId) {
  const ApiResponse response = co_await ApiDatasource::instance().get(ApiConstants::faxConversation(chatId));
  const FaxConversation chat = FaxConversation::fromJson(dataMap(response.json));
  QList<FaxMessage> messages;
  // The id filled in is the one the reply carries, not the `chatId` parameter.
  for (const FaxMessage& m : chat.messages) messages.append(withChatId(m, chat.id));
  sortFaxMessages(messages);
  FaxConversation::Changes changes;
  changes.messages = messages;
  // The last message is held apart from `messages`, so it needs its own id filled in.
  if (chat.lastMessage) changes.lastMessage = withChatId(*chat.lastMessage, chat.id);
  co_return chat.copyWith(changes);
}

QCoro::Task<FaxStartedConversation> FaxService::startConversation(std::optional<qint64> contactId, qint64 didId,
                                                                  std::optional<QString> to) {
  // Just one of `contact_id` and `to` is sent: a contact id makes `to` ignored, and with neither
  // an empty `to` goes out.
  Json body = {{"did_id", didId}};
  if (contactId)
    body["contact_id"] = *contactId;
  else
    body["to"] = to.value_or(QString()).toStdString();
  const ApiResponse response = co_await ApiDatasource::instance().post(ApiConstants::fax(), body);
  const Json& data = dataMap(response.json);
  const auto chatJson = data.find("chat");
  // A reply can pass dataMap and still lack the chat; without it there is no conversation to send
  // into, so the start counts as failed.
  if (chatJson == data.end() || !chatJson->is_object()) fail(translate(QStringLiteral("couldNotSendFax")));
  FaxStartedConversation started{FaxConversation::fromJson(*chatJson), {}, {}};
  // The chat's own name and phone come first. The reply's `contact` fills in only what is empty
  // there, each of the two independently.
  started.name = started.chat.contactName();
  started.phone = started.chat.contactPhone();
  const auto contact = data.find("contact");
  if (contact != data.end() && contact->is_object()) {
    if (started.name.isEmpty()) started.name = trimmedFieldText(*contact, "name");
    if (started.phone.isEmpty())
      started.phone = trimmedFieldText(*contact, contact->contains("phone_number") ? "phone_number" : "phoneNumber");
  }
  co_return started;
}

// The list is taken by value because the coroutine may still be suspended after the caller's own
// list is gone. Count, size and extension are not checked here, so validateFaxFiles has to be run
// beforehand.
QCoro::Task<FaxMessage> FaxService::sendFax(qint64 chatId, QList<FaxLocalFile> files, ApiProgress onSendProgress) {
  static const QMimeDatabase mimeTypes;
  ApiMultipartForm form;
  for (const FaxLocalFile& file : files) {
    // MatchExtension goes by the name alone and does not open the file; an unknown extension gives
    // application/octet-stream.
    const QMimeType type = mimeTypes.mimeTypeForFile(file.name, QMimeDatabase::MatchExtension);
    form.addFile(QStringLiteral("files"), file.path, file.name, type.name());
  }
  ApiRequestOptions options;
  // Sending and receiving each get 120 seconds.
  options.sendTimeoutMs = kUploadTimeoutMs;
  options.receiveTimeoutMs = kUploadTimeoutMs;
  const ApiResponse response = co_await ApiDatasource::instance().post(ApiConstants::faxSend(chatId), form,
                                                                       std::move(onSendProgress), options);
  co_return messageOf(response.json);
}

QCoro::Task<FaxMessage> FaxService::retryFax(qint64 chatId, qint64 messageId) {
  const ApiResponse response =
      co_await ApiDatasource::instance().post(ApiConstants::faxRetry(chatId, messageId));
  co_return messageOf(response.json);
}

QCoro::Task<> FaxService::deleteFax(qint64 chatId, qint64 messageId) {
  co_await ApiDatasource::instance().deleteRequest(ApiConstants::faxMessage(chatId, messageId));
}

// Uses the same address getConversation reads, with a delete request.
QCoro::Task<> FaxService::deleteConversation(qint64 chatId) {
  co_await ApiDatasource::instance().deleteRequest(ApiConstants::faxConversation(chatId));
}

QCoro::Task<> FaxService::markRead(qint64 chatId) {
  co_await ApiDatasource::instance().post(ApiConstants::faxMarkRead(chatId));
}

QCoro::Task<QList<ContactModel>> FaxService::getContacts() {
  const ApiResponse response = co_await ApiDatasource::instance().get(ApiConstants::contacts());
  const auto reply = BaseResponseModel<QList<ContactModel>>::fromJson(
      map(response.json), [](const Json& data) { return objectsOf(data, &ContactModel::fromJson); });
  // A parsed reply without data becomes an empty list, while a body that is not an object has
  // already thrown in map.
  co_return reply.data.value_or(QList<ContactModel>());
}

QCoro::Task<FaxDownloadedFile> FaxService::downloadFax(qint64 chatId, std::optional<DateTime> createdAt,
                                                       qint64 messageId, QString peer) {
  const ApiBytesResponse response =
      co_await ApiDatasource::instance().getBytes(ApiConstants::faxFile(chatId, messageId));
  if (response.bytes.isEmpty()) fail(translate(QStringLiteral("couldNotOpenFax")));
  // A refusal can arrive as JSON in place of the document, so the bytes are examined before they
  // are handed on as a file.
  if (const auto error = faxJsonErrorMessage(response.bytes)) fail(*error);
  const auto named = faxFileNameFromDisposition(joinedHeader(response, QStringLiteral("content-disposition")));
  co_return FaxDownloadedFile{response.bytes, named.value_or(fallbackFaxFileName(peer, createdAt))};
}

}  // namespace tolvane

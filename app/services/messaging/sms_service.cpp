/*
 * Wraps the SMS, contact and sender eligibility endpoints in coroutines that send one request
 * through ApiDatasource and turn the JSON reply into models. Most replies are walked with
 * memberOf, so a missing field yields an empty result rather than an exception, while conversation
 * and contact lists go through listReply. Both ways of sending a message share sentMessageOf for
 * the reply. The service methods shown keep no state between calls.
 */
#include "services/messaging/sms_service.h"

#include "core/registry.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_datasource.h"
#include "services/messaging/account_request.h"
#include "services/messaging/attachment_payload.h"

#include <QDate>
#include <QTime>

#include <algorithm>

namespace tolvane {
namespace {

// The pointer leads into `map`, so the reply must outlive it. A key holding JSON null still gives
// a pointer, which is why callers also check the type.
const Json* memberOf(const Json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

// Messages without a time sort as the start of 1970 and so come before those sent since.
DateTime sortTime(const SmsMessageModel& m) {
  static const DateTime epochLocal = DateTime::fromQDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime));
  return m.createdAt ? *m.createdAt : epochLocal;
}

}  // namespace

SmsService& SmsService::instance() { return Registry::instance().service<SmsService>(); }

QCoro::Task<BaseResponseModel<QList<SmsModel>>> SmsService::getConversations(std::optional<qint64> didId, int limit,
                                                                             int page) {
  Json query = {{"limit", limit}, {"page", page}, {"sort", "-last_message_at"}};
  // The filter is added only for a given id, for example "eq:7" for 7; without one the request is
  // not limited to a number.
  if (didId) query["filter[did_id]"] = "eq:" + std::to_string(*didId);
  const ApiResponse response = co_await ApiDatasource::instance().get(ApiConstants::sms(), kActive, query);
  co_return listReply<SmsModel>(response.json, &SmsModel::fromJson);
}

// A reply without a "chat_messages" array gives an empty list, which the caller cannot tell from a
// conversation with no messages.
QCoro::Task<QList<SmsMessageModel>> SmsService::getMessages(qint64 conversationId) {
  const ApiResponse response =
      co_await ApiDatasource::instance().get(ApiConstants::smsConversation(conversationId));
  QList<SmsMessageModel> messages;
  const Json* data = memberOf(response.json, "data");
  const Json* list = data ? memberOf(*data, "chat_messages") : nullptr;
  if (!list || !list->is_array()) co_return messages;
  for (const Json& element : *list) messages.append(SmsMessageModel::fromJson(element));
  // The stable sort keeps messages with equal times, and those without any, in the order the
  // server sent them.
  std::stable_sort(messages.begin(), messages.end(),
                   [](const SmsMessageModel& a, const SmsMessageModel& b) { return sortTime(a).isBefore(sortTime(b)); });
  co_return messages;
}

QCoro::Task<QMap<qint64, SmsSenderEligibility>> SmsService::getSenderEligibility(QList<qint64> didIds) {
  // No ids means no request at all.
  if (didIds.isEmpty()) co_return QMap<qint64, SmsSenderEligibility>();
  Json ids = Json::array();
  for (qint64 id : didIds) ids.push_back(id);
  // A single id goes out as a bare number and several as an array: 5 for one, [5,6] for two.
  const Json query = {{"did_ids", didIds.size() == 1 ? Json(didIds.front()) : ids}};
  const ApiResponse response = co_await ApiDatasource::instance().get(ApiConstants::smsSenderEligibility(), kActive, query);
  const Json* data = memberOf(response.json, "data");
  if (!data) co_return QMap<qint64, SmsSenderEligibility>();
  co_return SmsSenderEligibility::mapFromResponse(*data);
}

QCoro::Task<std::optional<SmsSenderEligibility>> SmsService::getSenderEligibilityForDid(qint64 didId) {
  const QList<qint64> ids{didId};
  const auto all = co_await getSenderEligibility(ids);
  // Without this check, value() would return a default-made eligibility for an id the server did
  // not answer for, and it would look like a real result.
  if (!all.contains(didId)) co_return std::nullopt;
  co_return all.value(didId);
}

QCoro::Task<QList<ContactModel>> SmsService::getContacts() {
  const ApiResponse response = co_await ApiDatasource::instance().get(ApiConstants::contacts());
  // A reply without data becomes an empty list, so callers get no sign of the difference.
  co_return listReply<ContactModel>(response.json, &ContactModel::fromJson).data.value_or(QList<ContactModel>());
}

QCoro::Task<std::optional<qint64>> SmsService::createOrGetChat(qint64 contactId, qint64 didId) {
  const Json body = {{"contact_id", contactId}, {"did_id", didId}};
  const ApiResponse response = co_await ApiDatasource::instance().post(ApiConstants::sms(), body);
  const Json* data = memberOf(response.json, "data");
  if (!data) co_return std::nullopt;
  const Json* chat = memberOf(*data, "chat");
  const Json* id = chat ? memberOf(*chat, "id") : nullptr;
  // The id is looked for in data.chat.id first and in data.id second. It must be a JSON integer:
  // the string "12" is passed over, and if neither place has an integer the result is none.
  if (!id || !id->is_number_integer()) id = memberOf(*data, "id");
  if (!id || !id->is_number_integer()) co_return std::nullopt;
  co_return id->get<qint64>();
}

QCoro::Task<std::optional<ContactModel>> SmsService::createContact(qint64 didId, QString name, QString phoneNumber,
                                                                   qint64 userId) {
  // New contacts are always sent as active, tied to both the user and the number they are created
  // from.
  const Json body = {{"name", name.toStdString()}, {"phone_number", phoneNumber.toStdString()},
                     {"user_id", userId}, {"did_id", didId}, {"active", true}};
  const ApiResponse response = co_await ApiDatasource::instance().post(ApiConstants::contacts(), body);
  const Json* data = memberOf(response.json, "data");
  if (!data || !data->is_object()) co_return std::nullopt;
  co_return ContactModel::fromJson(*data);
}

namespace {

// Accepts the message either directly under "data" or one level deeper under "data.message". Once
// a "message" key exists it is decisive: if it holds null, the result is none and the outer object
// is not tried.
std::optional<SmsMessageModel> sentMessageOf(const Json& reply) {
  const Json* data = memberOf(reply, "data");
  if (data && data->is_object() && data->contains("message")) data = memberOf(*data, "message");
  if (!data || !data->is_object()) return std::nullopt;
  return SmsMessageModel::fromJson(*data);
}

}  // namespace

QCoro::Task<std::optional<SmsMessageModel>> SmsService::sendMessage(QString text, qint64 chatId) {
  const Json body = {{"body", text.toStdString()}};
  const ApiResponse response =
      co_await ApiDatasource::instance().post(ApiConstants::smsSend(chatId), body);
  co_return sentMessageOf(response.json);
}

QCoro::Task<std::optional<SmsMessageModel>> SmsService::sendMessageWithAttachments(
    QList<ChatAttachmentModel> attachments, QString text, qint64 chatId) {
  // With no files the plain send is used, so the request carries no "attachments" key.
  if (attachments.isEmpty()) co_return co_await sendMessage(text, chatId);
  // Every file is read before anything goes out: one unreadable file sends nothing.
  Json files = Json::array();
  for (const ChatAttachmentModel& file : attachments) files.push_back(attachmentPayload(file));
  const Json body = {{"body", text.toStdString()}, {"attachments", std::move(files)}};
  const ApiResponse response = co_await ApiDatasource::instance().post(ApiConstants::smsSend(chatId), body);
  co_return sentMessageOf(response.json);
}

}  // namespace tolvane

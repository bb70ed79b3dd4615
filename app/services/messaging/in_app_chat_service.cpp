/*
 * Turns each team chat operation into one HTTP call through ApiDatasource and parses the JSON
 * reply into models. The list calls send a query with kActive and are parsed by listReply, which
 * keeps the whole reply envelope; the calls on a single chat unwrap that envelope and return only
 * its data. The methods keep no state between calls and catch nothing, so an exception from the
 * datasource or from building a payload reaches the caller.
 */
#include "services/messaging/in_app_chat_service.h"

#include "core/registry.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_datasource.h"
#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "services/messaging/account_request.h"
#include "services/messaging/attachment_payload.h"

namespace tolvane {
namespace {

// Only page 1 is requested, so this is also the most users getUsers asks for.
constexpr int kAllUsers = 999;

std::optional<TeamChatModel> chatOf(const Json& body) {
  return BaseResponseModel<TeamChatModel>::fromJson(body, &TeamChatModel::fromJson).data;
}

std::optional<TeamChatMessage> chatMessageOf(const Json& body) {
  return BaseResponseModel<TeamChatMessage>::fromJson(body, &TeamChatMessage::fromJson).data;
}

}  // namespace

InAppChatService& InAppChatService::instance() { return Registry::instance().service<InAppChatService>(); }

QCoro::Task<BaseResponseModel<QList<TeamChatUserModel>>> InAppChatService::getUsers(std::optional<qint64> excludeUserId) {
  Json query = {{"page", 1}, {"limit", kAllUsers}};
  // The server does the excluding: an id of 7 is sent as "ne:7", and the reply is not filtered
  // again here.
  if (excludeUserId) query["filter[id]"] = "ne:" + std::to_string(*excludeUserId);
  const ApiResponse response = co_await ApiDatasource::instance().get(ApiConstants::teamChatUsers(), kActive, query);
  co_return listReply<TeamChatUserModel>(response.json, &TeamChatUserModel::fromJson);
}

QCoro::Task<BaseResponseModel<QList<TeamChatModel>>> InAppChatService::getChats(int page) {
  const Json query = {{"page", page}, {"sort", "-last_message_at"}};
  const ApiResponse response = co_await ApiDatasource::instance().get(ApiConstants::teamChats(), kActive, query);
  co_return listReply<TeamChatModel>(response.json, &TeamChatModel::fromJson);
}

QCoro::Task<std::optional<TeamChatModel>> InAppChatService::getChatDetails(qint64 chatId) {
  const ApiResponse response =
      co_await ApiDatasource::instance().get(ApiConstants::teamChatDetails(chatId));
  co_return chatOf(response.json);
}

QCoro::Task<std::optional<TeamChatModel>> InAppChatService::findOrCreateChat(QList<qint64> participantIds,
                                                                            std::optional<QString> name) {
  // The array is created up front, so an empty participant list is still sent as [] and not left
  // out. The name is the opposite case: without one, the key is missing from the body.
  Json body = {{"participant_ids", Json::array()}};
  for (qint64 id : participantIds) body["participant_ids"].push_back(id);
  if (name) body["name"] = name->toStdString();
  const ApiResponse response = co_await ApiDatasource::instance().post(ApiConstants::teamChats(), body);
  co_return chatOf(response.json);
}

QCoro::Task<std::optional<TeamChatMessage>> InAppChatService::sendMessage(QString text, qint64 chatId) {
  const Json body = {{"body", text.toStdString()}};
  const ApiResponse response =
      co_await ApiDatasource::instance().post(ApiConstants::teamChatSend(chatId), body);
  co_return chatMessageOf(response.json);
}

QCoro::Task<std::optional<TeamChatMessage>> InAppChatService::sendMessageWithSingleAttachment(
    ChatAttachmentModel attachment, QString text, qint64 chatId) {
  // The payload is built before the request, so an attachment that cannot be read throws here and
  // no message is sent, not even its text.
  const Json body = {{"body", text.toStdString()}, {"attachments", Json::array({attachmentPayload(attachment)})}};
  const ApiResponse response =
      co_await ApiDatasource::instance().post(ApiConstants::teamChatSend(chatId), body);
  co_return chatMessageOf(response.json);
}

}  // namespace tolvane

#pragma once

// The organisation's colleagues for team chat, the paged team chats, one chat with its messages, and
// finding or creating a chat.

#include "models/base_response_model.h"
#include "models/chat_attachment_model.h"
#include "models/team_chat_model.h"
#include "models/team_chat_user_model.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tolvane {

class InAppChatService {
 public:
  static InAppChatService& instance();

  // Every colleague but `excludeUserId` when one is given.
  QCoro::Task<BaseResponseModel<QList<TeamChatUserModel>>> getUsers(std::optional<qint64> excludeUserId);
  QCoro::Task<BaseResponseModel<QList<TeamChatModel>>> getChats(int page);
  // None when the reply has no "data".
  QCoro::Task<std::optional<TeamChatModel>> getChatDetails(qint64 chatId);
  QCoro::Task<std::optional<TeamChatModel>> findOrCreateChat(QList<qint64> participantIds,
                                                             std::optional<QString> name = std::nullopt);

  // A text into the chat; the stored message, or none when the reply has no "data".
  QCoro::Task<std::optional<TeamChatMessage>> sendMessage(QString text, qint64 chatId);
  // One file (read whole, sent as base64) with its text; an unreadable file fails as a DataException.
  QCoro::Task<std::optional<TeamChatMessage>> sendMessageWithSingleAttachment(ChatAttachmentModel attachment,
                                                                              QString text, qint64 chatId);
};

}  // namespace tolvane

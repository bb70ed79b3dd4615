// The chats tab's list: the user's team chats page by page, kept current by the realtime socket.

#include "presentation/screens/inbox/inbox_controller.h"

#include "core/utils/app_logger.h"
#include "models/role_permissions.h"
#include "services/authentication_service.h"
#include "services/messaging/chat_notification_service.h"
#include "services/messaging/in_app_chat_service.h"
#include "services/messaging/sms_conversation_sync.h"

#include <QPointer>

namespace tolvane {

void InboxController::ensureTeamChats() {
  if (!teamChats() && !isLoadingTeamChats()) refreshTeamChats();
}

QCoro::Task<> InboxController::refreshTeamChats() {
  // The tab's refresh right after the tab built its list would ask for the same first page twice.
  if (!teamChats() && isLoadingTeamChats()) co_return;
  teamChatGeneration_.next();
  co_await loadTeamChatsPage(1);
}

QCoro::Task<> InboxController::loadMoreTeamChats() {
  if (!teamChats() || !teamChatsNextPage_ || isLoadingTeamChats()) co_return;
  co_await loadTeamChatsPage(*teamChatsNextPage_);
}

QCoro::Task<> InboxController::loadTeamChatsPage(int page) {
  const auto account = currentUserId();
  if (!account || !userHasPermission(QStringLiteral("teamchat.read"))) {
    teamChats.set(QList<TeamChatModel>{});
    co_return;
  }
  const auto ticket = teamChatGeneration_.current();
  QPointer<InboxController> self(this);
  isLoadingTeamChats.set(true);
  std::optional<BaseResponseModel<QList<TeamChatModel>>> reply;
  try {
    auto request = InAppChatService::instance().getChats(page);
    reply = co_await std::move(request);
  } catch (const std::exception& e) {
    logWarning("[Inbox] Failed to load team chats", {.error = QString::fromUtf8(e.what())});
  }
  if (!self || currentUserId() != account || !teamChatGeneration_.isCurrent(ticket)) co_return;
  isLoadingTeamChats.set(false);
  if (!reply || !reply->success) {
    // A failed first page shows as an empty list with its Refresh action; a failed further page keeps
    // what is shown and may be asked for again.
    if (!teamChats()) teamChats.set(QList<TeamChatModel>{});
    co_return;
  }
  const QList<TeamChatModel> previous = teamChats().value_or(QList<TeamChatModel>{});
  QList<TeamChatModel> fetched = SmsConversationSync::mergeTeamChatsWithLocalReadState(
      account, reply->data.value_or(QList<TeamChatModel>{}), page == 1 ? &previous : nullptr);
  teamChatsNextPage_.reset();
  if (reply->meta && reply->meta->currentPage < reply->meta->lastPage) teamChatsNextPage_ = reply->meta->currentPage + 1;
  if (page == 1) {
    teamChats.set(fetched);
  } else {
    QList<TeamChatModel> joined = previous;
    joined << fetched;
    teamChats.set(joined);
  }
}

void InboxController::applyIncomingTeamChat(qint64 accountUserId, const TeamChatMessage& message) {
  if (!teamChats() || !message.chatId) return;
  const bool open = ChatNotificationService::instance().isCurrentOpenChat(accountUserId, *message.chatId);
  if (auto next = SmsConversationSync::applyIncomingToTeamChatList(accountUserId, open, *teamChats(), message)) {
    QPointer<InboxController> self(this);
    teamChatsChange_ = ConversationListChange{.ids = {*message.chatId}};
    teamChats.set(*next);
    if (self) teamChatsChange_ = ConversationListChange::whole();
    return;
  }
  // A chat not listed yet (new, or beyond the loaded pages) comes with the first page.
  refreshTeamChats();
}

}  // namespace tolvane

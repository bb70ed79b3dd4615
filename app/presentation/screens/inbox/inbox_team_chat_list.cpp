// The chats tab's list: the user's team chats page by page, kept current by the realtime socket.

#include "presentation/screens/inbox/inbox_controller.h"

#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "models/role_permissions.h"
#include "presentation/screens/conversations/conversation_dialer.h"
#include "presentation/screens/home/home_controller.h"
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
  QString failure;
  try {
    auto request = InAppChatService::instance().getChats(page);
    reply = co_await std::move(request);
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!self || currentUserId() != account || !teamChatGeneration_.isCurrent(ticket)) co_return;
  if (reply && !reply->success)
    failure = reply->message.isEmpty() ? translate(QStringLiteral("Something went wrong")) : reply->message;
  if (!failure.isEmpty()) {
    // Not an empty list: a failed first page stays unloaded and says why, a failed further page or refresh
    // keeps what is shown; either may be asked for again.
    teamChatsError.set(failure);
    isLoadingTeamChats.set(false);
    co_return;
  }
  teamChatsError.set(QString());
  isLoadingTeamChats.set(false);
  const QList<TeamChatModel> previous = teamChats().value_or(QList<TeamChatModel>{});
  const QList<TeamChatModel> merged = SmsConversationSync::mergeTeamChatsWithLocalReadState(
      account, reply->data.value_or(QList<TeamChatModel>{}), page == 1 ? &previous : nullptr);
  // A direct chat with nothing to show as its preview is one the user opened and never wrote in.
  QList<TeamChatModel> fetched;
  for (const TeamChatModel& chat : merged)
    if (chat.isGroup || (chat.lastMessage && !chat.lastMessage->previewText().trimmed().isEmpty())) fetched << chat;
  teamChatsNextPage_.reset();
  if (reply->meta && reply->meta->currentPage < reply->meta->lastPage) teamChatsNextPage_ = reply->meta->currentPage + 1;
  if (page == 1) {
    teamChats.set(fetched);
  } else {
    QList<TeamChatModel> joined = previous;
    joined << fetched;
    teamChats.set(joined);
  }
  if (self) applyPendingTeamChat();
}

void InboxController::storeTeamChats(QList<TeamChatModel> list, std::optional<qint64> changed) {
  QPointer<InboxController> self(this);
  teamChatsChange_ = changed ? ConversationListChange{.ids = {*changed}} : ConversationListChange::whole();
  teamChats.set(std::move(list));
  if (self) teamChatsChange_ = ConversationListChange::whole();
}

void InboxController::applyPendingTeamChat() {
  if (!pendingTeamChat_ || !teamChats()) return;
  const TeamChatMessage message = *std::exchange(pendingTeamChat_, std::nullopt);
  if (auto next = SmsConversationSync::applyIncomingToTeamChatList(currentUserId(), pendingTeamChatOpen_, *teamChats(),
                                                                   message))
    storeTeamChats(*next, message.chatId);
}

void InboxController::applyIncomingTeamChat(qint64 accountUserId, const std::optional<TeamChatMessage>& message) {
  if (!message) return;
  if (!message->chatId) {
    refreshTeamChats();
    return;
  }
  const qint64 chatId = *message->chatId;
  auto& notes = ChatNotificationService::instance();
  const bool open = notes.isCurrentOpenChat(accountUserId, chatId);
  if (open) notes.markConversationRead(accountUserId, chatId);
  else notes.clearConversationRead(accountUserId, chatId);
  if (auto next = SmsConversationSync::applyIncomingToTeamChatList(
          accountUserId, open, teamChats().value_or(QList<TeamChatModel>{}), *message)) {
    storeTeamChats(*next, chatId);
    logDebug(QStringLiteral("[Inbox] Updated team chat in place: chatId=%1").arg(chatId));
    return;
  }
  // A chat not listed yet (new, or beyond the loaded pages): the message waits for the first page.
  logDebug(QStringLiteral("[Inbox] New team chat received, refreshing list"));
  pendingTeamChat_ = message;
  pendingTeamChatOpen_ = open;
  refreshTeamChats();
}

void InboxController::openTeamChat(const TeamChatModel& chat) {
  const auto me = currentUserId();
  // Copied: the read mark replaces the list the caller's reference may point into.
  const TeamChatModel shown = chat;
  markTeamChatAsRead(shown.id);
  if (me && showTeamChat) showTeamChat(shown, *me);
}

void InboxController::markTeamChatAsRead(qint64 chatId, std::optional<qint64> userId) {
  if (!teamChats()) return;
  const auto uid = userId ? userId : currentUserId();
  if (uid) ChatNotificationService::instance().markConversationRead(uid, chatId);
  if (auto next = SmsConversationSync::zeroUnreadForTeamChat(chatId, *teamChats(), uid)) storeTeamChats(*next, chatId);
  // Home keeps the tab badges and tells the dialer; without home the dialer is told here.
  Registry& registry = Registry::instance();
  if (registry.isCreated<HomeController>()) registry.get<HomeController>().markTeamChatAsRead(chatId, uid);
  else if (ConversationDialer* dialer = ConversationDialer::built())
    dialer->markTeamChatReadInActivity(chatId, uid);
}

void InboxController::applyOutgoingTeamChatPreview(const TeamChatMessage& message) {
  if (!teamChats() || !message.chatId) return;
  if (auto next = SmsConversationSync::applyIncomingToTeamChatList(currentUserId(), true, *teamChats(), message))
    storeTeamChats(*next, message.chatId);
}

void InboxController::addChatToList(const TeamChatModel& chat) {
  QList<TeamChatModel> list{chat};
  for (const TeamChatModel& listed : teamChats().value_or(QList<TeamChatModel>{}))
    if (listed.id != chat.id) list << listed;
  storeTeamChats(list, std::nullopt);
}

}  // namespace tolvane

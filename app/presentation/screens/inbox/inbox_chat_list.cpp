#include "presentation/screens/inbox/inbox_chat_list.h"

#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "models/role_permissions.h"
#include "presentation/screens/chat_room/chat_room_page.h"
#include "presentation/screens/conversations/conversation_dialer.h"
#include "presentation/screens/home/home_controller.h"
#include "services/authentication_service.h"
#include "services/messaging/chat_notification_service.h"
#include "services/messaging/in_app_chat_service.h"
#include "services/messaging/sms_conversation_sync.h"

#include <QPointer>

namespace tolvane {

void openTeamChatRoute(const TeamChatModel& chat, qint64 currentUserId) { openTeamChatRoom(chat, currentUserId); }

InboxChatList::InboxChatList(AuthService& auth, QObject* parent) : QObject(parent), auth_(auth) {
  show = openTeamChatRoute;
}

std::optional<qint64> InboxChatList::currentUserId() const {
  const auto& user = auth_.user();
  return user ? std::optional<qint64>(user->id) : std::nullopt;
}

void InboxChatList::reset() {
  orgUsers.set({});
  generation_.next();
  list.set(std::nullopt);
  nextPage_.reset();
  isLoading.set(false);
  error.set(QString());
  pending_.reset();
}

void InboxChatList::ensureLoaded() {
  if (!list() && !isLoading()) refresh();
}

QCoro::Task<> InboxChatList::refresh() {
  // The tab's refresh right after the tab built its list would ask for the same first page twice.
  if (!list() && isLoading()) co_return;
  generation_.next();
  co_await loadPage(1);
}

QCoro::Task<> InboxChatList::loadMore() {
  if (!list() || !nextPage_ || isLoading()) co_return;
  co_await loadPage(*nextPage_);
}

QCoro::Task<> InboxChatList::loadPage(int page) {
  const auto account = currentUserId();
  if (!account || !userHasPermission(QStringLiteral("teamchat.read"))) {
    list.set(QList<TeamChatModel>{});
    co_return;
  }
  const auto ticket = generation_.current();
  QPointer<InboxChatList> self(this);
  isLoading.set(true);
  std::optional<BaseResponseModel<QList<TeamChatModel>>> reply;
  QString failure;
  try {
    auto request = InAppChatService::instance().getChats(page);
    reply = co_await std::move(request);
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!self || currentUserId() != account || !generation_.isCurrent(ticket)) co_return;
  if (reply && !reply->success)
    failure = reply->message.isEmpty() ? translate(QStringLiteral("Something went wrong")) : reply->message;
  if (!failure.isEmpty()) {
    // Not an empty list: a failed first page stays unloaded and says why, a failed further page or refresh
    // keeps what is shown; either may be asked for again.
    error.set(failure);
    isLoading.set(false);
    co_return;
  }
  error.set(QString());
  isLoading.set(false);
  const QList<TeamChatModel> previous = list().value_or(QList<TeamChatModel>{});
  const QList<TeamChatModel> merged = SmsConversationSync::mergeTeamChatsWithLocalReadState(
      account, reply->data.value_or(QList<TeamChatModel>{}), page == 1 ? &previous : nullptr);
  // A direct chat with nothing to show as its preview is one the user opened and never wrote in.
  QList<TeamChatModel> fetched;
  for (const TeamChatModel& chat : merged)
    if (chat.isGroup || (chat.lastMessage && !chat.lastMessage->previewText().trimmed().isEmpty())) fetched << chat;
  nextPage_.reset();
  if (reply->meta && reply->meta->currentPage < reply->meta->lastPage) nextPage_ = reply->meta->currentPage + 1;
  if (page == 1) {
    list.set(fetched);
  } else {
    QList<TeamChatModel> joined = previous;
    joined << fetched;
    list.set(joined);
  }
  if (self) applyPending();
}

void InboxChatList::store(QList<TeamChatModel> chats, std::optional<qint64> changed) {
  QPointer<InboxChatList> self(this);
  change_ = changed ? ConversationListChange{.ids = {*changed}} : ConversationListChange::whole();
  list.set(std::move(chats));
  if (self) change_ = ConversationListChange::whole();
}

void InboxChatList::applyPending() {
  if (!pending_ || !list()) return;
  const TeamChatMessage message = *std::exchange(pending_, std::nullopt);
  if (auto next = SmsConversationSync::applyIncomingToTeamChatList(currentUserId(), pendingOpen_, *list(),
                                                                   message))
    store(*next, message.chatId);
}

void InboxChatList::applyIncoming(qint64 accountUserId, const std::optional<TeamChatMessage>& message) {
  if (!message) return;
  if (!message->chatId) {
    refresh();
    return;
  }
  const qint64 chatId = *message->chatId;
  auto& notes = ChatNotificationService::instance();
  const bool open = notes.isCurrentOpenChat(accountUserId, chatId);
  if (open) notes.markConversationRead(accountUserId, chatId);
  else notes.clearConversationRead(accountUserId, chatId);
  if (auto next = SmsConversationSync::applyIncomingToTeamChatList(
          accountUserId, open, list().value_or(QList<TeamChatModel>{}), *message)) {
    store(*next, chatId);
    logDebug(QStringLiteral("[Inbox] Updated team chat in place: chatId=%1").arg(chatId));
    return;
  }
  // A chat not listed yet (new, or beyond the loaded pages): the message waits for the first page.
  logDebug(QStringLiteral("[Inbox] New team chat received, refreshing list"));
  pending_ = message;
  pendingOpen_ = open;
  refresh();
}

void InboxChatList::open(const TeamChatModel& chat) {
  const auto me = currentUserId();
  // Copied: the read mark replaces the list the caller's reference may point into.
  const TeamChatModel shown = chat;
  markRead(shown.id);
  if (me && show) show(shown, *me);
}

void InboxChatList::markRead(qint64 chatId, std::optional<qint64> userId) {
  if (!list()) return;
  const auto uid = userId ? userId : currentUserId();
  if (uid) ChatNotificationService::instance().markConversationRead(uid, chatId);
  if (auto next = SmsConversationSync::zeroUnreadForTeamChat(chatId, *list(), uid)) store(*next, chatId);
  // Home keeps the tab badges and tells the dialer; without home the dialer is told here.
  Registry& registry = Registry::instance();
  if (registry.isCreated<HomeController>()) registry.get<HomeController>().markTeamChatAsRead(chatId, uid);
  else if (ConversationDialer* dialer = ConversationDialer::built())
    dialer->markTeamChatReadInActivity(chatId, uid);
}

void InboxChatList::applyOutgoingPreview(const TeamChatMessage& message) {
  if (!list() || !message.chatId) return;
  if (auto next = SmsConversationSync::applyIncomingToTeamChatList(currentUserId(), true, *list(), message))
    store(*next, message.chatId);
}

void InboxChatList::add(const TeamChatModel& chat) {
  QList<TeamChatModel> chats{chat};
  for (const TeamChatModel& listed : list().value_or(QList<TeamChatModel>{}))
    if (listed.id != chat.id) chats << listed;
  store(chats, std::nullopt);
}

// Starting chats: the colleagues to choose from, and the direct or group chat that the backend finds or
// creates for a choice.

QCoro::Task<> InboxChatList::fetchOrgUsers() {
  if (isLoadingOrgUsers()) co_return;
  const auto account = currentUserId();
  if (!account) co_return;
  isLoadingOrgUsers.set(true);
  QPointer<InboxChatList> self(this);
  try {
    auto request = InAppChatService::instance().getUsers(account);
    auto reply = co_await std::move(request);
    if (!self) co_return;
    if (currentUserId() == account) {
      // The backend is asked to leave the user out; one left in would start a chat with oneself.
      QList<TeamChatUserModel> users;
      for (const auto& user : reply.data.value_or(QList<TeamChatUserModel>{}))
        if (user.id != *account) users << user;
      orgUsers.set(users);
    }
  } catch (const std::exception& e) {
    logWarning("[Inbox] Failed to load organisation users", {.error = QString::fromUtf8(e.what())});
    if (!self) co_return;
  }
  isLoadingOrgUsers.set(false);
}

QCoro::Task<> InboxChatList::startChatWithUser(TeamChatUserModel user) {
  // Named, not temporaries of the awaited call: the compiler mishandles those in coroutines.
  QList<qint64> ids{user.id};
  auto opening = openFoundChat(std::move(ids), std::nullopt, translate(QStringLiteral("Failed to create conversation")),
                               QString());
  co_await std::move(opening);
}

QCoro::Task<> InboxChatList::createGroupChat(QString name, QList<qint64> userIds) {
  auto opening = openFoundChat(std::move(userIds), std::move(name), translate(QStringLiteral("Failed to create group chat")),
                               translate(QStringLiteral("Group chat created successfully")));
  co_await std::move(opening);
}

QCoro::Task<> InboxChatList::openFoundChat(QList<qint64> participantIds, std::optional<QString> name,
                                             QString failure, QString success) {
  auto& toast = ToastPresenter::current();
  const auto account = currentUserId();
  if (!account) {
    toast.error(failure, translate(QStringLiteral("Not signed in")));
    co_return;
  }
  QPointer<InboxChatList> self(this);
  std::optional<TeamChatModel> chat;
  try {
    auto request = InAppChatService::instance().findOrCreateChat(std::move(participantIds), std::move(name));
    chat = co_await std::move(request);
  } catch (const std::exception& e) {
    logWarning("[Inbox] Failed to find or create a team chat", {.error = QString::fromUtf8(e.what())});
    toast.error(failure, QString::fromUtf8(e.what()));
    co_return;
  }
  // A chat of an account that is no longer the active one is not opened in this one's place.
  if (!self || currentUserId() != account) co_return;
  if (!chat) {
    toast.error(failure);
    co_return;
  }
  if (!success.isEmpty()) toast.success(success);
  add(*chat);
  if (show) show(*chat, *account);
  if (!self) co_return;
  // The backend's own row for the chat (its preview, its place) replaces the one put first.
  refresh();
}

}  // namespace tolvane

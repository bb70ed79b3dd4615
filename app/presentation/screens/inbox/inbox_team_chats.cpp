// The inbox's part in starting team chats: the colleagues to choose from, and the direct or group chat
// that the backend finds or creates for a choice.

#include "presentation/screens/inbox/inbox_controller.h"

#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "presentation/screens/chat_room/chat_room_page.h"
#include "services/authentication_service.h"
#include "services/messaging/in_app_chat_service.h"

#include <QPointer>

namespace tolvane {

void openTeamChatRoute(const TeamChatModel& chat, qint64 currentUserId) { openTeamChatRoom(chat, currentUserId); }

QCoro::Task<> InboxController::fetchOrgUsers() {
  if (isLoadingOrgUsers()) co_return;
  const auto account = currentUserId();
  if (!account) co_return;
  isLoadingOrgUsers.set(true);
  QPointer<InboxController> self(this);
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

QCoro::Task<> InboxController::startChatWithUser(TeamChatUserModel user) {
  // Named, not temporaries of the awaited call: the compiler mishandles those in coroutines.
  QList<qint64> ids{user.id};
  auto opening = openFoundChat(std::move(ids), std::nullopt, translate(QStringLiteral("Failed to create conversation")),
                               QString());
  co_await std::move(opening);
}

QCoro::Task<> InboxController::createGroupChat(QString name, QList<qint64> userIds) {
  auto opening = openFoundChat(std::move(userIds), std::move(name), translate(QStringLiteral("Failed to create group chat")),
                               translate(QStringLiteral("Group chat created successfully")));
  co_await std::move(opening);
}

QCoro::Task<> InboxController::openFoundChat(QList<qint64> participantIds, std::optional<QString> name,
                                             QString failure, QString success) {
  auto& toast = ToastPresenter::current();
  const auto account = currentUserId();
  if (!account) {
    toast.error(failure, translate(QStringLiteral("Not signed in")));
    co_return;
  }
  QPointer<InboxController> self(this);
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
  addChatToList(*chat);
  if (showTeamChat) showTeamChat(*chat, *account);
  if (!self) co_return;
  // The backend's own row for the chat (its preview, its place) replaces the one put first.
  refreshTeamChats();
}

}  // namespace tolvane

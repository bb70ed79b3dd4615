#pragma once

// The inbox's team-chat half, owned by InboxController and reached as `chats()`: the team chats the user
// takes part in, page by page, kept current by the realtime socket and by read marks, and the colleagues a
// new direct or group chat is started with. Its names leave the words "team chat" out (`list`, `refresh`,
// `markRead`): the home screen's operations of the same meaning keep theirs, so the two never read alike.

#include "core/async.h"
#include "core/observable.h"
#include "models/team_chat_model.h"
#include "models/team_chat_user_model.h"
#include "presentation/screens/inbox/inbox_list_change.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

class AuthService;

// The chat room's route with the chat as its argument.
void openTeamChatRoute(const TeamChatModel& chat, qint64 userId);

class InboxChatList : public QObject {
  Q_OBJECT
 public:
  explicit InboxChatList(AuthService& auth, QObject* parent = nullptr);

  // The chats, newest first: none before the first page arrives.
  Observable<std::optional<QList<TeamChatModel>>> list;
  Observable<bool> isLoading{false};
  // Why the last page failed to load, empty once a page arrives: a failed first page leaves `list` unloaded,
  // a failed later page or refresh keeps the chats shown.
  Observable<QString> error;
  // The colleagues a new chat can be started with: everyone of the organisation but the user.
  Observable<QList<TeamChatUserModel>> orgUsers;
  Observable<bool> isLoadingOrgUsers{false};
  // Shows a chat: the dialer's embedded pane while the shell is up, else the chat room's route; replaced by
  // tests.
  std::function<void(const TeamChatModel& chat, qint64 userId)> show;

  // What the list being announced changed; read while the notification runs (at any other time: the whole
  // list).
  const ConversationListChange& change() const { return change_; }
  std::optional<int> nextPage() const { return nextPage_; }

  // The list from page 1; while its first page is still on its way nothing more is asked for.
  QCoro::Task<> refresh();
  // The first page when none is loaded or loading: the chats tab shown.
  void ensureLoaded();
  QCoro::Task<> loadMore();
  // A message from the socket: its chat updated in place, or the list reloaded for a chat not listed and the
  // message applied to the page that the reload brings.
  void applyIncoming(qint64 accountUserId, const std::optional<TeamChatMessage>& message);
  // A row tapped: the chat read in every list, then shown.
  void open(const TeamChatModel& chat);
  void markRead(qint64 chatId, std::optional<qint64> userId = std::nullopt);
  // The user's own message in the room: its chat first with the message as its preview.
  void applyOutgoingPreview(const TeamChatMessage& message);
  // A chat found or created: first in the list (an entry with its id replaced).
  void add(const TeamChatModel& chat);
  // After the active account changed: nothing of the previous account's chats or colleagues stays.
  void reset();

  QCoro::Task<> fetchOrgUsers();
  // The direct chat with the colleague (the existing one when there is one), then opened.
  QCoro::Task<> startChatWithUser(TeamChatUserModel user);
  QCoro::Task<> createGroupChat(QString name, QList<qint64> userIds);

 private:
  std::optional<qint64> currentUserId() const;
  QCoro::Task<> loadPage(int page);
  // A list in which only the chat `changed` differs.
  void store(QList<TeamChatModel> chats, std::optional<qint64> changed);
  void applyPending();
  QCoro::Task<> openFoundChat(QList<qint64> participantIds, std::optional<QString> name, QString failure,
                              QString success);

  AuthService& auth_;
  ConversationListChange change_ = ConversationListChange::whole();
  // Bumped by every reload from page 1 and by the account switch: an older load's reply is dropped.
  Generation generation_;
  std::optional<int> nextPage_;
  std::optional<TeamChatMessage> pending_;
  bool pendingOpen_ = false;
};

}  // namespace tolvane

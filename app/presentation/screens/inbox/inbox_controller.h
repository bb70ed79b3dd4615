#pragma once

// The controller behind the messages tab: the SMS conversations of the chosen line, page by page, kept
// current by the realtime socket, with the line's sending eligibility, the organisation's contacts and the
// search text the list filters by. One instance for the active account; every reply that comes back after
// the account or the line changed is dropped.

#include "core/clock.h"
#include "core/observable.h"
#include "models/contact_model.h"
#include "models/did_model.h"
#include "models/sms_model.h"
#include "models/sms_sender_eligibility_model.h"
#include "models/team_chat_model.h"
#include "models/team_chat_user_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

namespace tolvane {

class AuthService;
class SocketManager;

// The chat room's route with the chat as its argument.
void openTeamChatRoute(const TeamChatModel& chat, qint64 userId);
// The contact whose page shows an SMS conversation: the directory's for its number, else the conversation's
// own contact (a whole record only with its owner and line, in organisation `organizationId`), else an
// unsaved one with the number; none without a number.
std::optional<ContactModel> contactForSmsConversation(const SmsModel& conversation,
                                                      std::optional<qint64> organizationId);

// What one notification of a conversation list changed: the conversations named (each in place or moved,
// the others in the same order among themselves), or the whole list.
struct ConversationListChange {
  bool wholeList = false;
  QSet<qint64> ids;
  static ConversationListChange whole() { return {.wholeList = true}; }
  void touch(qint64 id) {
    if (!wholeList) ids.insert(id);
  }
  void replaceAll() { *this = whole(); }
};

class InboxController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 20;

  // `listenNow` registers the socket listener at once instead of after the next frame (tests without a
  // window).
  InboxController(AuthService& auth, SocketManager& sockets, bool listenNow = false);
  InboxController();
  ~InboxController() override;

  Observable<QString> searchQuery;
  // Raised after every change of the conversation list (changes close together raise it once).
  Observable<int> conversationListRevision{0};
  Observable<std::optional<DidModel>> selectedDid;
  Observable<std::optional<SmsSenderEligibility>> senderEligibility;
  Observable<bool> isCheckingSenderEligibility{false};
  Observable<QList<ContactModel>> contacts;
  // The colleagues a new team chat can be started with: everyone of the organisation but the user.
  Observable<QList<TeamChatUserModel>> orgUsers;
  Observable<bool> isLoadingOrgUsers{false};
  // The team chats the user takes part in, newest first, page by page: none before the first page arrives.
  Observable<std::optional<QList<TeamChatModel>>> teamChats;
  Observable<bool> isLoadingTeamChats{false};
  // Why the last page of team chats failed to load, empty once a page arrives: a failed first page leaves
  // `teamChats` unloaded, a failed later page or refresh keeps the chats shown.
  Observable<QString> teamChatsError;
  // Shows a team chat: the dialer's embedded pane while the shell is up, else the chat room's route;
  // replaced by tests.
  std::function<void(const TeamChatModel& chat, qint64 userId)> showTeamChat;
  // Shows a contact's page, which holds the contact's SMS conversation; the contact page's route unless
  // replaced (tests).
  std::function<void(const ContactModel& contact, bool focusComposer)> openContact;

  // What the revision being announced changed, and what the team chats being announced changed; read while
  // the notification runs (at any other time: the whole list).
  const ConversationListChange& conversationListChange() const { return listChange_; }
  const ConversationListChange& teamChatsChange() const { return teamChatsChange_; }

  // The SMS pages: none before the first page arrives.
  const std::optional<QList<SmsModel>>& conversations() const { return items_; }
  // The screenshot tour and the benchmarks, which have no backend: the list as if a reload brought it.
  void setConversationsForTesting(QList<SmsModel> list);
  std::optional<int> nextPage() const { return nextPage_; }
  const QString& lastError() const { return error_; }
  bool isLoadingPage() const { return loadingPage_ > 0; }

  // The account's own lines, each call queue's, then the organisation's, repeats kept.
  QList<DidModel> allDids() const;
  std::optional<qint64> currentUserId() const;

  QCoro::Task<> refreshConversations();
  // The next page after the loaded ones; nothing when the last page is loaded or a load is running.
  QCoro::Task<> loadNextPage();
  QCoro::Task<> refreshSmsSenderEligibility();
  QCoro::Task<> fetchContacts();
  // The shell's refresh of the tab.
  QCoro::Task<> refreshAllData();
  // After the active account changed: nothing of the previous account stays.
  QCoro::Task<> resetForAccountSwitch();
  void clearSearch() { searchQuery.set(QString()); }
  // The tab is shown: chooses a line and retries an empty first load once per account.
  void prepareMessagesTab();
  void selectDid(const DidModel& line);

  // Marks the conversation read and opens its contact's page.
  void openConversation(const SmsModel& conversation);
  // The conversation's contact for its page (contactForSmsConversation in the active organisation).
  std::optional<ContactModel> contactOf(const SmsModel& conversation) const;
  void markSmsConversationAsRead(qint64 chatId, std::optional<qint64> userId = std::nullopt);
  void applyOutgoingSmsPreview(const TeamChatMessage& message);
  QCoro::Task<> handleIncomingSms(qint64 accountUserId, std::optional<TeamChatMessage> message);
  // A team-chat message from the socket: its chat updated in place, or the list reloaded for a chat not listed
  // and the message applied to the page that the reload brings.
  void applyIncomingTeamChat(qint64 accountUserId, const std::optional<TeamChatMessage>& message);
  // A chats row tapped: the chat read in every list, then shown.
  void openTeamChat(const TeamChatModel& chat);
  void markTeamChatAsRead(qint64 chatId, std::optional<qint64> userId = std::nullopt);
  // The user's own message in the room: its chat first with the message as its preview.
  void applyOutgoingTeamChatPreview(const TeamChatMessage& message);
  // A chat found or created: first in the list (an entry with its id replaced).
  void addChatToList(const TeamChatModel& chat);

  // Opens the line's conversation with the number, creating the contact and the conversation when needed.
  QCoro::Task<> sendSmsToContact(QString number, std::optional<ContactModel> contact = std::nullopt);
  bool isSmsSendBlocked() const;
  QCoro::Task<> fetchOrgUsers();
  // The direct chat with the colleague (the existing one when there is one), then opened.
  QCoro::Task<> startChatWithUser(TeamChatUserModel user);
  QCoro::Task<> createGroupChat(QString name, QList<qint64> userIds);
  // The chats list from page 1; while its first page is still on its way nothing more is asked for.
  QCoro::Task<> refreshTeamChats();
  // The first page when none is loaded or loading: the chats tab shown.
  void ensureTeamChats();
  QCoro::Task<> loadMoreTeamChats();
  std::optional<int> teamChatsNextPage() const { return teamChatsNextPage_; }
  std::optional<QString> smsSendBlockedReason() const;

  // The row's title: the organisation directory's name for the number, else the conversation's contact
  // name, else the number.
  QString titleOf(const SmsModel& conversation) const;
  // A contact created or edited elsewhere (the contacts list): into `contacts` by id, else by number, else
  // first; the rows are drawn again.
  void syncContactFromRemote(const ContactModel& contact);
  // Whether a row stays shown for the search text (case-insensitive; empty matches every row).
  static bool matchesSearch(const SmsModel& conversation, const QString& title, const QString& query);

 private:
  enum class Mode { Append, Replace };
  QCoro::Task<> loadPage(int page, Mode mode);
  QCoro::Task<std::optional<ContactModel>> findOrCreateContact(QString number, DidModel line);
  QCoro::Task<> openOrCreateConversation(ContactModel contact, DidModel line);
  void ensureSelectedDid();
  void onSelectedDidChanged();
  // Forgets the loaded pages and everything still on its way for them.
  void resetList();
  // A list in which only the conversation `changed` differs.
  void storeList(QList<SmsModel> list, qint64 changed);
  void applyPending();
  void bumpRevision();
  bool isCurrent(std::optional<qint64> account, std::optional<qint64> line) const;
  static std::optional<qint64> idOf(const std::optional<DidModel>& line);
  void registerListener();
  // The loaded lists from page 1 again, once the active account's realtime line is back after a cut.
  void reloadAfterReconnect();
  QCoro::Task<> loadTeamChatsPage(int page);
  // A list in which only the chat `changed` differs.
  void storeTeamChats(QList<TeamChatModel> list, std::optional<qint64> changed);
  void applyPendingTeamChat();
  QCoro::Task<> openFoundChat(QList<qint64> participantIds, std::optional<QString> name, QString failure,
                              QString success);

  AuthService& auth_;
  SocketManager& sockets_;
  std::optional<QList<SmsModel>> items_;
  std::optional<int> nextPage_;
  QString error_;
  int loadingPage_ = 0;
  bool loadingContacts_ = false;
  // Gathered until the revision is raised, then announced with it.
  ConversationListChange pendingChange_;
  ConversationListChange listChange_ = ConversationListChange::whole();
  ConversationListChange teamChatsChange_ = ConversationListChange::whole();
  std::optional<TeamChatMessage> pending_;
  bool pendingOpen_ = false;
  bool messagesTabPrepared_ = false;
  bool revisionQueued_ = false;
  bool listening_ = false;
  // Bumped by every reload from page 1 and by the account switch: an older load's reply is dropped.
  Generation listGeneration_;
  Generation teamChatGeneration_;
  std::optional<int> teamChatsNextPage_;
  std::optional<TeamChatMessage> pendingTeamChat_;
  bool pendingTeamChatOpen_ = false;
};

}  // namespace tolvane

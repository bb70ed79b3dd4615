#pragma once

// The controller behind the messages tab: the SMS conversations of the chosen line, page by page, kept
// current by the realtime socket, with the line's sending eligibility, the organisation's contacts and the
// search text the list filters by; the team chats are its part `chats()` (inbox_chat_list.h) and a text
// started to a typed number its part `composer()` (inbox_number_composer.h). One instance
// for the active account; every reply that comes back after the account or the line changed is dropped.

#include "core/clock.h"
#include "core/observable.h"
#include "models/contact_model.h"
#include "models/did_model.h"
#include "models/sms_model.h"
#include "models/sms_sender_eligibility_model.h"
#include "models/team_chat_model.h"
#include "presentation/screens/inbox/inbox_chat_list.h"
#include "presentation/screens/inbox/inbox_list_change.h"
#include "presentation/screens/inbox/inbox_number_composer.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace tolvane {

class AuthService;
class SocketManager;

// The contact whose page shows an SMS conversation: the directory's for its number, else the conversation's
// own contact (a whole record only with its owner and line, in organisation `organizationId`), else an
// unsaved one with the number; none without a number.
std::optional<ContactModel> contactForSmsConversation(const SmsModel& conversation,
                                                      std::optional<qint64> organizationId);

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
  // Shows a contact's page, which holds the contact's SMS conversation; the contact page's route unless
  // replaced (tests).
  std::function<void(const ContactModel& contact, bool focusComposer)> openContact;

  // The team chats and the colleagues new ones are started with.
  InboxChatList& chats() { return chats_; }
  const InboxChatList& chats() const { return chats_; }
  // Whether the chosen line may send, and a text started to a typed number.
  InboxNumberComposer& composer() { return composer_; }
  const InboxNumberComposer& composer() const { return composer_; }

  // What the revision being announced changed; read while the notification runs (at any other time: the
  // whole list).
  const ConversationListChange& conversationListChange() const { return listChange_; }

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

  // Opens the line's conversation with the number, creating the contact and the conversation when needed.
  QCoro::Task<> sendSmsToContact(QString number, std::optional<ContactModel> contact = std::nullopt) {
    return composer_.start(std::move(number), std::move(contact));
  }
  bool isSmsSendBlocked() const { return composer_.isBlocked(); }
  std::optional<QString> smsSendBlockedReason() const { return composer_.blockedReason(); }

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
  std::optional<TeamChatMessage> pending_;
  bool pendingOpen_ = false;
  bool messagesTabPrepared_ = false;
  bool revisionQueued_ = false;
  bool listening_ = false;
  // Bumped by every reload from page 1 and by the account switch: an older load's reply is dropped.
  Generation listGeneration_;
  InboxChatList chats_;
  InboxNumberComposer composer_{*this};
};

}  // namespace tolvane

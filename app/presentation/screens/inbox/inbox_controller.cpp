/*
 * Keeps the paged SMS list of one line and tells its watchers what changed. A new line or a reload
 * goes through refreshConversations to loadPage, which asks the service, drops a reply that has
 * been overtaken, stores the rows and queues a revision. Socket messages are folded into the
 * loaded rows, or held in pending_ until a page arrives. Each change to items_ is paired with an
 * entry in pendingChange_ and a bumpRevision, so that watchers can redraw just the rows named.
 * Code that resumes after a wait checks its QPointer before it touches a member.
 */
#include "presentation/screens/inbox/inbox_controller.h"

#include "core/exception/describe_exception.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "models/role_permissions.h"
#include "presentation/screens/conversations/contact_details_arguments.h"
#include "presentation/screens/conversations/conversation_dialer.h"
#include "presentation/screens/home/home_controller.h"
#include "services/authentication_service.h"
#include "services/contacts/contacts_service.h"
#include "services/messaging/chat_notification_service.h"
#include "services/messaging/sms_conversation_sync.h"
#include "services/messaging/sms_service.h"
#include "services/socket_manager.h"

#include <QPointer>

namespace tolvane {

namespace {

// An organisation id of 0 or below counts as none, just like a missing user; the SMS, eligibility
// and contacts requests are all skipped then.
bool hasValidOrganization(const std::optional<UserModel>& user) { return user && user->organizationId > 0; }

}  // namespace

std::optional<ContactModel> contactForSmsConversation(const SmsModel& conversation,
                                                      std::optional<qint64> organizationId) {
  const QString number = conversation.contactPhoneNumber().trimmed();
  if (number.isEmpty()) return std::nullopt;
  if (auto known = ContactsService::instance().findCachedByPhone(number)) return known;
  for (const ChatParticipant& participant : conversation.chatParticipants) {
    // The first participant of type contact decides. When its record lacks the owner, the line or
    // a usable id, the loop ends without trying a later one, and the unsaved contact below is
    // used.
    if (participant.participantType != QLatin1String("contact")) continue;
    const auto& chatContact = participant.contact;
    if (chatContact && chatContact->id >= 0 && organizationId && *organizationId >= 0 && chatContact->userId &&
        chatContact->didId) {
      ContactModel contact;
      contact.id = chatContact->id;
      contact.organizationId = *organizationId;
      contact.userId = *chatContact->userId;
      contact.didId = *chatContact->didId;
      contact.name = chatContact->name;
      contact.phoneNumber = chatContact->phoneNumber;
      return contact;
    }
    break;
  }
  return ContactModel::unsaved(number, conversation.contactName());
}

InboxController::InboxController(AuthService& auth, SocketManager& sockets, bool listenNow)
    : auth_(auth), sockets_(sockets), chats_(auth) {
  openContact = openContactDetails;
  sockets_.syncWithAccountSessions();
  // Chosen before the watch on selectedDid is set up, so this first choice does not itself go
  // through onSelectedDidChanged.
  ensureSelectedDid();
  if (ConversationDialer* dialer = ConversationDialer::find()) {
    watch(&dialer->selectedLine(), this, [this, dialer] {
      const auto line = dialer->selectedLine().value();
      // Follows the dialer's line. The comparison by id keeps a line that came from here through
      // selectDid from being set, and its list reloaded, a second time; a dialer without a line
      // changes nothing.
      if (line && idOf(line) != idOf(selectedDid())) selectedDid.set(line);
    });
  }
  watch(&selectedDid, this, [this] { onSelectedDidChanged(); });
  // A name added or changed in the directory retitles the rows.
  watch(&ContactsService::instance().revision, this, [this] {
    // A directory change does not say which numbers it touched, so the whole list is announced
    // although items_ stays the same.
    pendingChange_.replaceAll();
    bumpRevision();
  });
  if (listenNow) {
    registerListener();
  } else {
    QPointer<InboxController> self(this);
    // The queued call runs once control is back in the event loop. The controller may be gone by
    // then, hence the QPointer.
    QMetaObject::invokeMethod(this, [self] { if (self) self->registerListener(); }, Qt::QueuedConnection);
  }
}

InboxController::InboxController()
    : InboxController(Registry::instance().service<AuthService>(), SocketManager::instance()) {}

InboxController::~InboxController() {
  // A controller destroyed before its queued registration ran has no listeners to remove.
  if (!listening_) return;
  sockets_.removeSmsIncomingListener(this);
  sockets_.removeTeamChatIncomingListener(this);
  sockets_.removeReconnectListener(this);
}

void InboxController::registerListener() {
  if (listening_) return;
  listening_ = true;
  QPointer<InboxController> self(this);
  sockets_.addSmsIncomingListener(this, [self](qint64 account, const std::optional<TeamChatMessage>& message) {
    // Another signed-in account's messages are the shell's to announce, not this list's.
    if (self && self->currentUserId() == account) self->handleIncomingSms(account, message);
  });
  sockets_.addTeamChatIncomingListener(this, [self](qint64 account, const std::optional<TeamChatMessage>& message) {
    if (self && self->currentUserId() == account) self->chats_.applyIncoming(account, message);
  });
  // What the server sent while the line was down never comes: the lists shown are read again.
  sockets_.addReconnectListener(this, [self](qint64 account) {
    if (self && self->currentUserId() == account) self->reloadAfterReconnect();
  });
}

void InboxController::reloadAfterReconnect() {
  // A list that has not had its first page is left to its own first load.
  if (items_) refreshConversations();
  if (chats_.list()) chats_.refresh();
}

std::optional<qint64> InboxController::currentUserId() const {
  const auto& user = auth_.user();
  return user ? std::optional<qint64>(user->id) : std::nullopt;
}

std::optional<qint64> InboxController::idOf(const std::optional<DidModel>& line) {
  return line ? std::optional<qint64>(line->id) : std::nullopt;
}

QList<DidModel> InboxController::allDids() const {
  QList<DidModel> lines;
  const auto& user = auth_.user();
  if (!user) return lines;
  lines << user->dids;
  for (const auto& queue : user->callQueues) lines << queue.dids;
  if (user->organization) lines << user->organization->organizationDids;
  return lines;
}

void InboxController::ensureSelectedDid() {
  if (selectedDid()) return;
  const QList<DidModel> lines = allDids();
  if (lines.isEmpty()) return;
  if (ConversationDialer* dialer = ConversationDialer::find()) {
    const auto chosen = dialer->selectedLine().value();
    for (const auto& line : lines) {
      if (chosen && line.id == chosen->id) {
        selectedDid.set(chosen);
        return;
      }
    }
  }
  selectedDid.set(lines.front());
}

// Asked after a wait with the account and line noted before it. Both sides are optionals, so "no
// line" before and after counts as unchanged.
bool InboxController::isCurrent(std::optional<qint64> account, std::optional<qint64> line) const {
  return currentUserId() == account && idOf(selectedDid()) == line;
}

void InboxController::onSelectedDidChanged() {
  // A new line: its own list from page 1 and its own eligibility; replies for the old line are dropped. The
  // old line's rows go at once, so they are never shown (or merged) under the new line.
  resetList();
  refreshConversations();
  refreshSmsSenderEligibility();
}

// Moving the generation on makes the loads under way stale. loadingPage_ is left alone, because
// each of those loads still takes its own count back when it returns.
void InboxController::resetList() {
  listGeneration_.next();
  items_.reset();
  nextPage_.reset();
  error_.clear();
  pendingChange_.replaceAll();
  bumpRevision();
}

// Gathers changes made in one turn of the event loop into one notification: touching conversations
// 5 and 9 before the queued call runs raises the revision by one, with both ids named. The list
// itself has already changed by then.
void InboxController::bumpRevision() {
  if (revisionQueued_) return;
  revisionQueued_ = true;
  QPointer<InboxController> self(this);
  QMetaObject::invokeMethod(this, [self] {
    if (!self) return;
    // Cleared, and the gathered change taken out, before the watchers run: a change that a watcher
    // makes then queues a revision of its own instead of being lost in this one.
    self->revisionQueued_ = false;
    self->listChange_ = std::exchange(self->pendingChange_, {});
    self->conversationListRevision.set(self->conversationListRevision() + 1);
    // A watcher may have destroyed the controller, so the pointer is tested again. Outside a
    // notification the change reads as the whole list, the answer that holds for a reader who
    // missed earlier revisions.
    if (self) self->listChange_ = ConversationListChange::whole();
  }, Qt::QueuedConnection);
}

void InboxController::storeList(QList<SmsModel> list, qint64 changed) {
  items_ = std::move(list);
  pendingChange_.touch(changed);
  bumpRevision();
}

void InboxController::setConversationsForTesting(QList<SmsModel> list) {
  listGeneration_.next();
  items_ = std::move(list);
  nextPage_.reset();
  error_.clear();
  pendingChange_.replaceAll();
  bumpRevision();
}

QCoro::Task<> InboxController::refreshConversations() {
  // A reload from page 1 wins over every page still on its way.
  listGeneration_.next();
  // With no rows to keep, the state goes back to that before a first load, and Append fills the
  // unset list. With rows shown, Replace leaves them and the next page number in place until the
  // reply is in, so a failed reload loses nothing.
  const bool empty = !items_ || items_->isEmpty();
  if (empty) {
    items_.reset();
    nextPage_.reset();
    error_.clear();
  }
  co_await loadPage(1, empty ? Mode::Append : Mode::Replace);
}

QCoro::Task<> InboxController::loadNextPage() {
  // A reload from page 1 also counts as a running load, so no further page is requested for a list
  // that is about to be replaced.
  if (!items_ || !nextPage_ || loadingPage_ > 0) co_return;
  co_await loadPage(*nextPage_, Mode::Append);
}

QCoro::Task<> InboxController::loadPage(int page, Mode mode) {
  const auto account = currentUserId();
  if (!hasValidOrganization(auth_.user()) || !userHasPermission(QStringLiteral("sms.read"))) {
    logWarning("[Inbox] Skipping SMS fetch — no valid organization id or no sms.read");
    // Without the right to read, the list becomes empty rather than unset, which tells readers
    // that loading is over. A refused Append leaves rows already there.
    if (mode == Mode::Replace || !items_) items_ = QList<SmsModel>();
    nextPage_.reset();
    pendingChange_.replaceAll();
    bumpRevision();
    co_return;
  }
  const auto line = idOf(selectedDid());
  // The ticket is read, not advanced: a further page belongs to the same generation as the rows it
  // extends and is dropped once a reload starts a new one.
  const auto ticket = listGeneration_.current();
  QPointer<InboxController> self(this);
  // A count rather than a flag, since an overtaken load can still be on its way beside its
  // successor. Two loads make 2; the old reply brings it to 1, and isLoadingPage stays true for
  // the new one.
  ++loadingPage_;
  std::optional<BaseResponseModel<QList<SmsModel>>> reply;
  QString failure;
  try {
    auto request = SmsService::instance().getConversations(line, kPageSize, page);
    reply = co_await std::move(request);
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!self) co_return;
  // Taken back before the check for staleness, otherwise a dropped reply would leave the count
  // above zero and block loadNextPage for good.
  --loadingPage_;
  // The account, the line or a newer reload moved on: that reload supplies the list.
  if (!isCurrent(account, line) || !listGeneration_.isCurrent(ticket)) co_return;
  // A reply that reports no success is handled like a thrown error. The rows and nextPage_ stay as
  // they were, so the same page can be asked for again.
  if (reply && !reply->success) failure = reply->message.isEmpty() ? QStringLiteral("request failed") : reply->message;
  if (!failure.isEmpty() || !reply) {
    logError(QStringLiteral("[Inbox] Failed to fetch SMS conversations: ") + failure);
    error_ = failure;
    bumpRevision();
    co_return;
  }
  QList<SmsModel> fetched;
  for (const auto& c : reply->data.value_or(QList<SmsModel>{}))
    if (c.lastMessage) fetched << c;
  const QList<SmsModel> previous = items_.value_or(QList<SmsModel>{});
  // Page 1 can bring conversations that are already loaded, so the earlier rows go into the merge
  // with it; later pages pass none.
  if (account) fetched = SmsConversationSync::mergeSmsWithLocalReadState(account, fetched, page == 1 ? &previous : nullptr);
  const auto& meta = reply->meta;
  nextPage_.reset();
  // Page 1 of 3 gives 2; page 3 of 3, or a reply without meta, leaves it unset and loadNextPage
  // then does nothing.
  if (meta && meta->currentPage < meta->lastPage) nextPage_ = meta->currentPage + 1;
  error_.clear();
  if (mode == Mode::Replace || !items_) {
    items_ = fetched;
    pendingChange_.replaceAll();
  } else {
    *items_ << fetched;
    // Just the added rows are named, so that those already shown need not be made anew.
    for (const SmsModel& c : fetched) pendingChange_.touch(c.id);
  }
  bumpRevision();
  applyPending();
}

// Runs after a page is stored, since the held message needs a list to go into. It is taken out of
// pending_ first and so is applied at most once. Reading chatId is sound because handleIncomingSms
// holds back no message without one.
void InboxController::applyPending() {
  if (!pending_ || !items_) return;
  const TeamChatMessage message = *pending_;
  pending_.reset();
  if (auto next = SmsConversationSync::applyIncomingToConversationList(currentUserId(), pendingOpen_, *items_, message))
    storeList(*next, *message.chatId);
}

QCoro::Task<> InboxController::refreshSmsSenderEligibility() {
  const auto line = idOf(selectedDid());
  const auto account = currentUserId();
  if (!line || !hasValidOrganization(auth_.user())) {
    senderEligibility.set(std::nullopt);
    co_return;
  }
  isCheckingSenderEligibility.set(true);
  QPointer<InboxController> self(this);
  try {
    auto request = SmsService::instance().getSenderEligibilityForDid(*line);
    auto eligibility = co_await std::move(request);
    // A reply for an earlier line or account changes neither the result nor the checking flag;
    // both then belong to the check started for the new one.
    if (!self || !isCurrent(account, line)) co_return;
    senderEligibility.set(std::move(eligibility));
  } catch (const std::exception& e) {
    if (!self) co_return;
    logWarning("[Inbox] Failed to fetch SMS sender eligibility", {.error = describeException(e)});
    // A failed check leaves the eligibility unknown, which InboxNumberComposer::isBlocked does not
    // count as a block.
    if (isCurrent(account, line)) senderEligibility.set(std::nullopt);
  }
  if (self && isCurrent(account, line)) isCheckingSenderEligibility.set(false);
}

QCoro::Task<> InboxController::fetchContacts() {
  // A call during a running fetch returns at once and does not wait for that fetch.
  if (loadingContacts_) co_return;
  if (!hasValidOrganization(auth_.user())) {
    logWarning("[Inbox] Skipping contacts fetch — no valid organization id");
    co_return;
  }
  const auto account = currentUserId();
  loadingContacts_ = true;
  QPointer<InboxController> self(this);
  try {
    auto request = SmsService::instance().getContacts();
    auto fetched = co_await std::move(request);
    if (!self) co_return;
    // Contacts of an account that is no longer active are dropped, yet the flag below is still
    // cleared so that the next fetch can run. A failed fetch keeps the contacts there were.
    if (currentUserId() == account) contacts.set(ContactPhoneUtils::dedupeContacts(fetched));
  } catch (const std::exception& e) {
    if (!self) co_return;
    logError(QStringLiteral("[Inbox] Failed to fetch contacts: ") + describeException(e));
  }
  loadingContacts_ = false;
}

QCoro::Task<> InboxController::refreshAllData() {
  // The tab's refresh comes right after the shown tab asked for its first page: not asked for twice.
  const bool firstPageOnItsWay = !items_ && loadingPage_ > 0;
  // QCoro tasks start when called, so contacts, eligibility and conversations load side by side;
  // awaiting them afterwards makes this task end when the last is done.
  auto people = fetchContacts();
  auto eligibility = refreshSmsSenderEligibility();
  if (!firstPageOnItsWay) co_await refreshConversations();
  co_await people;
  co_await eligibility;
}

QCoro::Task<> InboxController::resetForAccountSwitch() {
  clearSearch();
  contacts.set({});
  chats_.reset();
  senderEligibility.set(std::nullopt);
  messagesTabPrepared_ = false;
  pending_.reset();
  resetList();
  // Both settings of selectedDid below happen with its signals blocked, so that neither starts a
  // load for the new account. The line has to be cleared first, because ensureSelectedDid keeps
  // one that is set.
  const QSignalBlocker quiet(&selectedDid);
  selectedDid.set(std::nullopt);
  ensureSelectedDid();
  // The shell shows home after a switch: the lists load when their tab is next shown.
  co_return;
}

void InboxController::prepareMessagesTab() {
  ensureSelectedDid();
  if (messagesTabPrepared_) return;
  // Retries a first load that ended empty without an error, as when the permission or the
  // organisation was not there yet. An unset list, a failed load or a running one is left alone
  // and does not use up the one retry.
  if (items_ && items_->isEmpty() && !nextPage_ && error_.isEmpty() && loadingPage_ == 0) {
    messagesTabPrepared_ = true;
    refreshConversations();
  }
}

void InboxController::selectDid(const DidModel& line) {
  // The dialer goes first. If its change has already come back through the constructor's watch,
  // the ids match below and the list is not loaded twice.
  if (ConversationDialer* dialer = ConversationDialer::find()) dialer->selectDid(line);
  if (idOf(selectedDid()) != line.id) selectedDid.set(line);
}

void InboxController::openConversation(const SmsModel& conversation) {
  // Taken before the read mark: that replaces the list the caller's reference may point into.
  const auto contact = contactOf(conversation);
  markSmsConversationAsRead(conversation.id);
  // A conversation without a number has no contact: it is marked read, but no page opens.
  if (contact && openContact) openContact(*contact, false);
}

std::optional<ContactModel> InboxController::contactOf(const SmsModel& conversation) const {
  const auto& user = auth_.user();
  return contactForSmsConversation(conversation, user ? std::optional<qint64>(user->organizationId) : std::nullopt);
}

void InboxController::markSmsConversationAsRead(qint64 chatId, std::optional<qint64> userId) {
  // Before the first page nothing is marked at all, neither here nor in the notification service
  // or on home.
  if (!items_) return;
  const auto uid = userId ? userId : currentUserId();
  if (uid) ChatNotificationService::instance().markConversationRead(uid, chatId);
  // The helper hands back a list when it has a change to make; without one, items_ stays and no
  // revision is raised.
  if (auto next = SmsConversationSync::zeroUnreadForChat(chatId, *items_, uid)) storeList(*next, chatId);
  // Home keeps the tab badges and tells the dialer.
  if (Registry::instance().isCreated<HomeController>())
    Registry::instance().get<HomeController>().markSmsConversationAsRead(chatId, uid);
}

void InboxController::applyOutgoingSmsPreview(const TeamChatMessage& message) {
  if (!items_) return;
  // Passes true for the open chat, so a message the user sent is placed as one already seen.
  if (auto next = SmsConversationSync::applyIncomingToConversationList(currentUserId(), true, *items_, message))
    storeList(*next, *message.chatId);
}

QCoro::Task<> InboxController::handleIncomingSms(qint64 accountUserId, std::optional<TeamChatMessage> message) {
  if (!message || !message->chatId) {
    co_await refreshConversations();
    co_return;
  }
  auto& notes = ChatNotificationService::instance();
  // The read mark is settled before the list is touched: set for the chat on screen, cleared for
  // another one. The same answer is kept in pendingOpen_ if the message has to wait.
  const bool open = notes.isCurrentOpenChat(accountUserId, *message->chatId);
  if (open) notes.markConversationRead(accountUserId, *message->chatId);
  else notes.clearConversationRead(accountUserId, *message->chatId);
  if (items_) {
    if (auto next = SmsConversationSync::applyIncomingToConversationList(accountUserId, open, *items_, *message)) {
      logDebug(QStringLiteral("[Inbox] SMS conversation updated in place: chatId=%1").arg(*message->chatId));
      storeList(*next, *message->chatId);
      co_return;
    }
  }
  // Not listed (or no page yet): applied to the page that the refresh brings.
  pending_ = message;
  pendingOpen_ = open;
  co_await refreshConversations();
}

QString InboxController::titleOf(const SmsModel& conversation) const {
  const QString number = conversation.contactPhoneNumber();
  const QString name = conversation.contactName();
  // An empty name is handed over as no fallback. A resolved name of nothing but spaces is refused
  // below, so the row falls back to the contact name or the number.
  const auto fallback = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
  if (const auto resolved = ContactsService::instance().resolveDisplayName(number, fallback);
      resolved && !resolved->trimmed().isEmpty())
    return *resolved;
  return name.isEmpty() ? number : name;
}

void InboxController::syncContactFromRemote(const ContactModel& contact) {
  contacts.set(ContactPhoneUtils::dedupeContacts(ContactPhoneUtils::withContact(contacts(), contact)));
  pendingChange_.replaceAll();
  bumpRevision();
}

bool InboxController::matchesSearch(const SmsModel& conversation, const QString& title, const QString& query) {
  // Both sides are lowered, so "ANN" finds "Joanna". The query is not trimmed: a single space is
  // searched for as it stands.
  const QString q = query.toLower();
  if (q.isEmpty()) return true;
  QString preview;
  if (conversation.lastMessage) {
    preview = conversation.lastMessage->previewText();
    // The message body stands in when there is no preview text, so the row can still be found by
    // its words.
    if (preview.isEmpty()) preview = conversation.lastMessage->body;
  }
  for (const QString& field : {title, conversation.contactName(), conversation.contactPhoneNumber(), preview})
    if (field.toLower().contains(q)) return true;
  return false;
}

}  // namespace tolvane

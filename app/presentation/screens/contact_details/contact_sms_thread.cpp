/*
 * Runs the text conversation of the contact page: it picks the phone line, finds or creates the
 * chat, loads its messages, sends new ones and takes in incoming ones. Almost everything hangs on
 * `smsChatId`: loading and sending set it, incoming texts are matched against it, and a line
 * change or another contact clears it. Work that waits for the server notes the page's ticket or
 * the line beforehand and checks it afterwards, so a late answer for an earlier contact or line is
 * dropped. The inbox, home and dialer are looked up in the registry at each use and may be absent.
 * Read marks are made only while the conversation is visible.
 */
#include "presentation/screens/contact_details/contact_sms_thread.h"

#include "core/exception/describe_exception.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "models/contact_phone_utils.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/conversations/conversation_dialer.h"
#include "presentation/screens/home/home_controller.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "services/contacts/contacts_service.h"
#include "services/messaging/chat_notification_service.h"
#include "services/messaging/chat_read_api.h"
#include "services/messaging/sms_conversation_sync.h"
#include "services/messaging/sms_service.h"

#include <QPointer>

#include <exception>

namespace tolvane {
namespace {

// The form of a sent or queued message that the conversation lists show as its newest.
TeamChatMessage smsThreadPreviewOf(const SmsMessageModel& message, qint64 chatId, qint64 userId) {
  TeamChatMessage preview;
  preview.id = message.id;
  // The message's own chat id wins; the one passed in covers a message that carries none.
  preview.chatId = message.chatId.value_or(chatId);
  preview.senderId = userId;
  preview.direction = message.direction;
  preview.body = message.body;
  preview.status = message.status;
  preview.metadata = message.metadata;
  // The preview needs a time, so a message without one counts as made now.
  preview.createdAt = message.createdAt.value_or(DateTime::now());
  return preview;
}

}  // namespace

// The page context is held by reference (it cannot be copied), and the destructor still reads it,
// so it must outlive this object.
ContactSmsThread::ContactSmsThread(const ContactPageContext& page, QObject* parent) : QObject(parent), page_(page) {}

ContactSmsThread::~ContactSmsThread() {
  if (auto* notifications = Registry::instance().find<ChatNotificationService>()) {
    const auto chatId = smsChatId.value();
    if (chatId) notifications->clearCurrentOpenChatIf(page_.accountUserId(), chatId, QStringLiteral("sms"));
  }
}

// Without an inbox at the time of this call nothing is watched, and later line changes go
// unnoticed here.
void ContactSmsThread::bindLineListener() {
  auto* inbox = Registry::instance().find<InboxController>();
  if (!inbox) return;
  watch(&inbox->selectedDid, this, [this] {
    [[maybe_unused]] auto eligibility = refreshSmsSenderEligibility();
    // The open chat is cleared before the id, because clearOpenChat() reads `smsChatId` to know
    // which chat to clear.
    if (smsChatId.value()) {
      clearOpenChat();
      smsChatId.set(std::nullopt);
    }
    smsMessages.clear();
    // The cache is skipped because findCachedChatId() matches by phone number alone and could
    // return the previous line's chat; the server is asked for the new line's conversations
    // instead.
    if (page_.hasNumber()) [[maybe_unused]] auto load = fetchSmsMessages(false);
  });
}

void ContactSmsThread::clearOpenChat() {
  if (auto* n = Registry::instance().find<ChatNotificationService>(); n && smsChatId.value())
    n->clearCurrentOpenChatIf(page_.accountUserId(), smsChatId.value(), QStringLiteral("sms"));
}

// The order matters: once the id is reset, clearOpenChat() has nothing to clear.
void ContactSmsThread::forgetConversation() {
  clearOpenChat();
  smsChatId.set(std::nullopt);
}

// Takes the first line found in this order: the one selected in the inbox, the inbox's first, the
// directory's first, then the user's own, the first call queue that has one, and the
// organization's. The result can change between two calls, which is why waiting code calls it
// again and compares ids.
std::optional<DidModel> ContactSmsThread::resolveDid() const {
  if (auto* inbox = Registry::instance().find<InboxController>()) {
    if (inbox->selectedDid.value()) return inbox->selectedDid.value();
    const QList<DidModel> lines = inbox->allDids();
    if (!lines.isEmpty()) return lines.first();
  }
  if (page_.ports.directoryLines) {
    const QList<DidModel> lines = page_.ports.directoryLines();
    if (!lines.isEmpty()) return lines.first();
  }
  const auto& u = page_.user.value();
  if (!u) return std::nullopt;
  if (!u->dids.isEmpty()) return u->dids.first();
  for (const CallQueuesModel& queue : u->callQueues)
    if (!queue.dids.isEmpty()) return queue.dids.first();
  if (u->organization && !u->organization->organizationDids.isEmpty()) return u->organization->organizationDids.first();
  return std::nullopt;
}

// Finds out whether the current line may send texts. Without a line the eligibility becomes
// unknown, which does not block sending by itself.
QCoro::Task<> ContactSmsThread::refreshSmsSenderEligibility() {
  const auto line = resolveDid();
  if (!line) {
    senderEligibility.set(std::nullopt);
    co_return;
  }
  const qint64 lineId = line->id;
  const quint64 ticket = eligibilityGeneration_.next();
  auto* inbox = Registry::instance().find<InboxController>();
  // The inbox's answer for the same line is shown at once, while the server's is still on its way.
  if (inbox && inbox->senderEligibility.value() && inbox->senderEligibility.value()->didId == lineId)
    senderEligibility.set(inbox->senderEligibility.value());
  QPointer<ContactSmsThread> self(this);
  // Checked after the wait: `self` comes first because the members must not be touched once the
  // object is gone. A newer refresh or a different line also makes the answer stale.
  const auto stillThisLine = [&] {
    if (!self || page_.closed() || !eligibilityGeneration_.isCurrent(ticket)) return false;
    const auto now = resolveDid();
    return now && now->id == lineId;
  };
  try {
    const auto answer = co_await SmsService::instance().getSenderEligibilityForDid(lineId);
    if (!stillThisLine()) co_return;
    senderEligibility.set(answer);
    // The answer is shared with the inbox only if this line is the one selected there; the line
    // used here may have been a fallback. The inbox is looked up again because it may have gone
    // during the wait.
    if (auto* box = Registry::instance().find<InboxController>();
        box && box->selectedDid.value() && box->selectedDid.value()->id == lineId)
      box->senderEligibility.set(answer);
  } catch (const std::exception& e) {
    logWarning("[ContactDetails] Failed to fetch SMS sender eligibility", {.error = describeException(e)});
    if (!stillThisLine()) co_return;
    // After a failure, an earlier answer for this same line is kept; one about another line is
    // dropped rather than applied to this one.
    if (!senderEligibility.value() || senderEligibility.value()->didId != lineId) senderEligibility.set(std::nullopt);
  }
}

// An eligibility not yet known does not block: only a missing permission or a definite refusal
// does.
bool ContactSmsThread::isSmsSendBlocked() const {
  if (!page_.hasPermission("sms.send")) return true;
  return senderEligibility.value() && !senderEligibility.value()->eligible;
}

// Follows the same order as isSmsSendBlocked(), so there is a reason exactly when sending is
// blocked. A refusal with a blank reason gets a general text.
std::optional<QString> ContactSmsThread::smsSendBlockedReason() const {
  if (!page_.hasPermission("sms.send")) return textOf("You don't have permission to send SMS");
  const auto& e = senderEligibility.value();
  if (!e || e->eligible) return std::nullopt;
  const QString reason = e->reason.value_or(QString()).trimmed();
  return reason.isEmpty() ? textOf("SMS sending unavailable") : reason;
}

// An inbox whose conversations are not loaded gives the same empty result as an unknown number,
// and fetchSmsMessages() then asks the server.
std::optional<qint64> ContactSmsThread::findCachedChatId() const {
  auto* inbox = Registry::instance().find<InboxController>();
  if (!inbox) return std::nullopt;
  if (!inbox->conversations()) return std::nullopt;
  const auto found = ContactPhoneUtils::findSmsByPhone(*inbox->conversations(), page_.contact.value().phoneNumber);
  return found ? std::optional<qint64>(found->id) : std::nullopt;
}

QCoro::Task<std::optional<qint64>> ContactSmsThread::lookupChatIdFromApi(std::optional<DidModel> line) {
  if (!line) co_return std::nullopt;
  // Copied before the wait: by the time the reply comes the page may show another contact or be
  // gone, and nothing after the wait reads a member.
  const QString phone = page_.contact.value().phoneNumber;
  try {
    const auto reply = co_await SmsService::instance().getConversations(line->id, 50);
    if (!reply.success || !reply.data) co_return std::nullopt;
    const auto found = ContactPhoneUtils::findSmsByPhone(*reply.data, phone);
    co_return found ? std::optional<qint64>(found->id) : std::nullopt;
  } catch (const std::exception& e) {
    logError("[ContactDetails] Failed to look up SMS conversation", {.error = describeException(e)});
    co_return std::nullopt;
  }
}

// Finds the contact's chat and loads its messages. Without the read permission the list is
// emptied; without a chat, or after an error, it stays as it was.
QCoro::Task<> ContactSmsThread::fetchSmsMessages(bool useCache) {
  if (!page_.hasPermission("sms.read")) {
    smsMessages.clear();
    co_return;
  }
  // Ticket and line are both noted, since either may change while the contact or the line
  // respectively stays the same.
  const quint64 ticket = page_.ticket();
  const auto line = resolveDid();
  const auto lineId = line ? std::optional<qint64>(line->id) : std::nullopt;
  QPointer<ContactSmsThread> self(this);
  const auto stillFits = [&] {
    if (!self || !page_.stillShowing(ticket)) return false;
    // Having no line before and after counts as unchanged, because two empty ids compare equal.
    const auto now = resolveDid();
    return (now ? std::optional<qint64>(now->id) : std::nullopt) == lineId;
  };
  try {
    std::optional<qint64> chatId = useCache ? findCachedChatId() : std::nullopt;
    if (!chatId) chatId = co_await lookupChatIdFromApi(line);
    if (!stillFits() || !chatId) co_return;
    // The id is set before the messages are loaded, so a text sent meanwhile finds the chat
    // through ensureChatId() without another lookup.
    smsChatId.set(chatId);
    markChatOpen(*chatId);
    const QList<SmsMessageModel> messages = co_await SmsService::instance().getMessages(*chatId);
    // The chat id is compared too: it may have been cleared or replaced during the wait, and these
    // messages would then belong to a chat no longer shown.
    if (!stillFits() || smsChatId.value() != chatId) co_return;
    smsMessages.set(messages);
  } catch (const std::exception& e) {
    logError("[ContactDetails] Failed to fetch SMS messages", {.error = describeException(e)});
  }
}

// Takes a text only for the signed-in account and the chat shown; one without a chat id is
// ignored.
void ContactSmsThread::onIncomingSms(qint64 accountId, const std::optional<TeamChatMessage>& message) {
  const auto chatId = smsChatId.value();
  const auto userId = page_.accountUserId();
  if (!chatId || !userId || accountId != *userId || !message) return;
  if (!message->chatId || *message->chatId != *chatId) return;
  if (!SmsConversationSync::applyIncomingToMessageRoom(*userId, *message, smsMessages)) return;
  // On a hidden page the text is still added to the list but not marked read;
  // onConversationVisible() does that later.
  if (!isConversationVisible_) return;
  markChatOpen(*chatId);
  if (auto* n = Registry::instance().find<ChatNotificationService>()) {
    n->setCurrentOpenChat(userId, chatId, QStringLiteral("sms"));
    ChatReadApi::schedule(QStringLiteral("sms"), *chatId);
  }
}

// Entry point for sending. Text and attachments are taken by value because they must survive the
// waits. Blank text without attachments does nothing: "  " is trimmed to an empty string and
// returns here.
QCoro::Task<> ContactSmsThread::sendMessageWithAttachments(QString text, QList<ChatAttachmentModel> attachments) {
  text = text.trimmed();
  if (text.isEmpty() && attachments.isEmpty()) co_return;
  if (isSmsSendBlocked()) {
    ToastPresenter::current().error(textOf("SMS sending unavailable"), smsSendBlockedReason().value_or(QString()));
    co_return;
  }
  // Taken before the chat is looked up or created, so a text written for one contact is not sent
  // after the page has moved to another.
  const quint64 ticket = page_.ticket();
  QPointer<ContactSmsThread> self(this);
  const auto chatId = co_await ensureChatId(ticket);
  if (!self || !chatId || !page_.stillShowing(ticket)) co_return;
  co_await sendOne(*chatId, text, attachments);
}

// Shows the message at once as queued, sends it, then replaces the queued entry with the confirmed
// or failed one. The caller has already made sure of the chat and the permission.
QCoro::Task<> ContactSmsThread::sendOne(qint64 chatId, QString text, QList<ChatAttachmentModel> attachments) {
  QPointer<ContactSmsThread> self(this);
  ++sendsInFlight_;
  isSendingMessage.set(true);
  SmsMessageModel queued;
  queued.chatId = chatId;
  queued.body = text;
  queued.direction = QStringLiteral("outgoing");
  queued.status = QStringLiteral("queued");
  queued.createdAt = DateTime::now();
  if (!attachments.isEmpty()) {
    Json files = Json::array();
    // The local file paths go into the metadata, from which the feed draws the attachments while
    // the message has no id.
    for (const ChatAttachmentModel& a : attachments)
      files.push_back({{"name", a.name.toStdString()}, {"type", a.mimeType.toStdString()}, {"path", a.path.toStdString()}});
    queued.metadata = RawJson(Json{{"attachments", files}});
  }
  smsMessages.append(queued);
  const auto pushPreview = [this](const SmsMessageModel& m) {
    const auto userId = page_.accountUserId();
    if (!userId || (!m.chatId && !smsChatId.value())) return;
    const TeamChatMessage preview =
        smsThreadPreviewOf(m, m.chatId.value_or(smsChatId.value().value_or(0)), *userId);
    if (auto* inbox = Registry::instance().find<InboxController>()) inbox->applyOutgoingSmsPreview(preview);
    if (auto* home = Registry::instance().find<HomeController>()) home->applyOutgoingSmsPreview(preview);
    if (ConversationDialer* dialer = ConversationDialer::find()) dialer->showOutgoingSmsInActivity(preview);
  };
  pushPreview(queued);
  // The entry is searched for by value because the list may have grown or been replaced during the
  // wait; false means it is gone. `queued` must therefore stay unchanged after it is appended, and
  // later states are made on copies.
  const auto replaceQueued = [this, &queued](const SmsMessageModel& with) {
    const QList<SmsMessageModel>& now = smsMessages.value();
    const qsizetype at = now.indexOf(queued);
    if (at < 0) return false;
    smsMessages.replace(at, with);
    return true;
  };
  try {
    // Two plain awaits: an await inside a conditional expression is miscompiled by the compiler in use.
    std::optional<SmsMessageModel> sent;
    if (attachments.isEmpty()) sent = co_await SmsService::instance().sendMessage(text, chatId);
    else sent = co_await SmsService::instance().sendMessageWithAttachments(attachments, text, chatId);
    if (self) {
      // A send that succeeds without returning a message still counts as sent: the queued copy
      // gets that status and the present time, but no id.
      SmsMessageModel confirmed = sent.value_or(queued);
      if (!sent) {
        confirmed.status = QStringLiteral("sent");
        confirmed.createdAt = DateTime::now();
      }
      // When the queued entry is gone from the list, for instance after a line change, the
      // previews are left alone too.
      if (replaceQueued(confirmed)) pushPreview(confirmed);
    }
  } catch (const std::exception& e) {
    if (self) {
      SmsMessageModel failed = queued;
      failed.status = QStringLiteral("failed");
      // A failed text takes the time of the failure, while a failed message with attachments keeps
      // the time it was queued.
      if (attachments.isEmpty()) failed.createdAt = DateTime::now();
      replaceQueued(failed);
      const QString reason = dataMessageOr(e, QString()).trimmed();
      ToastPresenter::current().error(textOf("Failed to send message"), reason);
    }
  }
  // With two sends running, the first to finish brings the count from 2 to 1 and the flag stays
  // set. The object may have gone during the wait, so this check comes before the count is
  // touched.
  if (!self) co_return;
  // One flag for every send: it drops only when the last one has settled.
  if (--sendsInFlight_ == 0) isSendingMessage.set(false);
}

// Returns the known chat, or creates one in two steps: a saved contact first, because the chat is
// made from its id, then the chat on the current line. An empty result means the send must stop.
QCoro::Task<std::optional<qint64>> ContactSmsThread::ensureChatId(quint64 ticket) {
  if (smsChatId.value()) co_return smsChatId.value();
  const auto line = resolveDid();
  if (!line) {
    ToastPresenter::current().error(textOf("Please select a phone line first"));
    co_return std::nullopt;
  }
  QPointer<ContactSmsThread> self(this);
  const auto saved = co_await ensureSavedContact(*line, ticket);
  // Checked before the result is judged, so a contact the page has left does not raise an error
  // message over the next one.
  if (!self || !page_.stillShowing(ticket)) co_return std::nullopt;
  if (!saved) {
    ToastPresenter::current().error(textOf("Failed to find or create contact"));
    co_return std::nullopt;
  }
  try {
    const auto id = co_await SmsService::instance().createOrGetChat(saved->id, line->id);
    if (!self || !page_.stillShowing(ticket)) co_return std::nullopt;
    if (!id) {
      ToastPresenter::current().error(textOf("Failed to create conversation"));
      co_return std::nullopt;
    }
    // Stored so that the next send returns at the top, and marked open just as a loaded chat is.
    smsChatId.set(id);
    markChatOpen(*id);
    co_return id;
  } catch (const std::exception& e) {
    if (self) ToastPresenter::current().error(textOf("Failed to create conversation"), describeException(e));
    co_return std::nullopt;
  }
}

// Looks for the contact from the cheapest source to the dearest: the page itself, the directory's
// cache, the inbox's list, and last a new record on the server. What is found is set on the page,
// so its other parts see the saved record too.
QCoro::Task<std::optional<ContactModel>> ContactSmsThread::ensureSavedContact(DidModel line, quint64 ticket) {
  if (page_.isSavedContact()) co_return page_.contact.value();
  const QString number = ContactPhoneUtils::prepareDialNumber(page_.contact.value().phoneNumber);
  // A number with nothing left to dial cannot become a contact, so the send ends here.
  if (number.isEmpty()) co_return std::nullopt;
  if (auto* directory = Registry::instance().find<ContactsService>()) {
    if (const auto known = directory->findCachedByPhone(number)) {
      page_.contact.set(*known);
      co_return known;
    }
  }
  // The inbox's contact list may know it when the directory has not loaded it yet.
  if (auto* inbox = Registry::instance().find<InboxController>()) {
    if (const auto known = ContactPhoneUtils::findByPhone(inbox->contacts.value(), number)) {
      page_.contact.set(*known);
      co_return known;
    }
  }
  const auto userId = page_.accountUserId();
  if (!userId) co_return std::nullopt;
  // An unnamed contact is saved under its number.
  const QString name =
      page_.contact.value().name.trimmed().isEmpty() ? number : page_.contact.value().name.trimmed();
  QPointer<ContactSmsThread> self(this);
  try {
    const auto created = co_await SmsService::instance().createContact(line.id, name, number, *userId);
    // If the page has moved on, the new record is not set on it, as it would replace the contact
    // now shown.
    if (!self || !page_.stillShowing(ticket)) co_return std::nullopt;
    if (created) {
      page_.contact.set(*created);
      // Added to the directory so that a later search by this number can find it there instead of
      // creating a second contact.
      if (auto* directory = Registry::instance().find<ContactsService>()) directory->upsertInDirectory(*created);
    }
    co_return created;
  } catch (const std::exception& e) {
    logError("[ContactDetails] Failed to create contact for SMS", {.error = describeException(e)});
    co_return std::nullopt;
  }
}

// Marks the chat as the open one and as read in the inbox, home and dialer. On a hidden page it
// does nothing, so callers need not check visibility first.
void ContactSmsThread::markChatOpen(qint64 chatId) {
  if (!isConversationVisible_) return;
  const auto userId = page_.accountUserId();
  if (auto* n = Registry::instance().find<ChatNotificationService>(); n && userId) {
    n->setCurrentOpenChat(userId, chatId, QStringLiteral("sms"));
    // The open conversation sends the server's read mark (the lists only mark it read here): without it the
    // conversation's unread count would come back with the next load of the lists. The page's scope drops
    // it when the page goes within the quiet period.
    if (chatId > 0) ChatReadApi::schedule(QStringLiteral("sms"), chatId);
  }
  if (auto* inbox = Registry::instance().find<InboxController>()) inbox->markSmsConversationAsRead(chatId, userId);
  if (auto* home = Registry::instance().find<HomeController>()) home->markSmsConversationAsRead(chatId, userId);
  if (ConversationDialer* dialer = ConversationDialer::find()) dialer->markSmsReadInActivity(chatId, userId);
}

void ContactSmsThread::onConversationVisible() {
  // The flag has to be set first, because markChatOpen() returns at once while it is false. A chat
  // found later is marked when its id is set.
  isConversationVisible_ = true;
  if (smsChatId.value()) markChatOpen(*smsChatId.value());
}

// The chat id is kept, so showing the page again marks the same chat open without a new lookup.
void ContactSmsThread::onConversationHidden() {
  isConversationVisible_ = false;
  const auto userId = page_.accountUserId();
  if (!smsChatId.value() || !userId) return;
  if (auto* n = Registry::instance().find<ChatNotificationService>())
    n->clearCurrentOpenChatIf(userId, smsChatId.value(), QStringLiteral("sms"));
}

}  // namespace tolvane

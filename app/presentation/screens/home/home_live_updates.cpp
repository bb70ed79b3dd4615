// The realtime socket's events and the read marks of other screens applied to the home lists. Every change
// works on a copy of a source list, puts it back and rebuilds the tabs.

#include "presentation/screens/home/home_controller.h"

#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "presentation/screens/home/home_ports.h"
#include "services/messaging/chat_notification_service.h"
#include "services/messaging/chat_notification_tags.h"
#include "services/messaging/inbox_service.h"
#include "services/messaging/sms_conversation_sync.h"
#include "services/notifications/notification_ports.h"
#include "services/socket_manager.h"

#include <QPointer>

namespace tolvane {

namespace {

// The record replaced in place when one with its id is listed, else put first.
template <typename Record, typename IdOf>
QList<Record> upsertFirst(QList<Record> list, const Record& record, IdOf idOf) {
  const auto id = idOf(record);
  if (id) {
    for (Record& existing : list)
      if (idOf(existing) == id) {
        existing = record;
        return list;
      }
  }
  list.prepend(record);
  return list;
}

bool isFaxVisible(qint64 chatId) {
  return ChatNotificationService::instance().isConversationVisible(ChatNotificationTags::tagFor(QStringLiteral("fax"), chatId));
}

}  // namespace

void HomeController::registerListeners() {
  if (listening_ || disposed_) return;
  listening_ = true;
  QPointer<HomeController> self(this);
  const auto forActive = [self](qint64 accountId) { return self && self->currentUserId() == accountId; };
  sockets_.addTeamChatIncomingListener(this, [self, forActive](qint64 account, const std::optional<TeamChatMessage>& m) {
    if (forActive(account)) self->handleIncomingTeamChat(account, m);
  });
  sockets_.addSmsIncomingListener(this, [self, forActive](qint64 account, const std::optional<TeamChatMessage>& m) {
    if (forActive(account)) self->handleIncomingSms(account, m);
  });
  sockets_.addCdrIncomingListener(this, [self, forActive](qint64 account, const std::optional<CdrModel>& record) {
    if (forActive(account)) self->handleIncomingCdr(record);
  });
  sockets_.addVoicemailIncomingListener(this, [self, forActive](qint64 account, const std::optional<VoicemailModel>& v) {
    if (forActive(account)) self->handleIncomingVoicemail(v);
  });
  sockets_.addFaxListener(this, [self](qint64 account, const std::optional<FaxSocketEvent>& event) {
    if (self) self->handleIncomingFax(account, event);
  });
  NotificationFeeds::instance().faxRead.add(this, [self](qint64 chatId) {
    if (self) self->markFaxAsRead(chatId);
  });
  // What the server sent while the line was down never comes: the lists are read again.
  sockets_.addReconnectListener(this, [self, forActive](qint64 account) {
    if (forActive(account)) self->reloadAfterReconnect();
  });
}

QCoro::Task<> HomeController::reloadAfterReconnect() {
  QPointer<HomeController> self(this);
  auto cdrs = fetchCdrs();
  auto voicemails = fetchVoicemails();
  auto conversations = refreshUnreadBadges();
  co_await std::move(cdrs);
  co_await std::move(voicemails);
  co_await std::move(conversations);
  if (self) filterData();
}

void HomeController::removeListeners() {
  if (!listening_) return;
  listening_ = false;
  sockets_.removeTeamChatIncomingListener(this);
  sockets_.removeSmsIncomingListener(this);
  sockets_.removeCdrIncomingListener(this);
  sockets_.removeVoicemailIncomingListener(this);
  sockets_.removeFaxListener(this);
  sockets_.removeReconnectListener(this);
  // Closing everything at once may have disposed the feeds first; asking for them then would build new ones.
  if (Registry::instance().isCreated<NotificationFeeds>()) NotificationFeeds::instance().faxRead.remove(this);
}

QCoro::Task<> HomeController::handleIncomingTeamChat(qint64 accountUserId, std::optional<TeamChatMessage> message) {
  co_await handleIncomingMessage(MessageList::TeamChats, accountUserId, std::move(message));
}

QCoro::Task<> HomeController::handleIncomingSms(qint64 accountUserId, std::optional<TeamChatMessage> message) {
  co_await handleIncomingMessage(MessageList::Sms, accountUserId, std::move(message));
}

// The message goes into the list in hand; a conversation the list does not hold yet reloads the list first.
QCoro::Task<> HomeController::handleIncomingMessage(MessageList list, qint64 accountUserId,
                                                    std::optional<TeamChatMessage> message) {
  QPointer<HomeController> self(this);
  if (!message) co_return;
  const auto reload = [this, list] { return list == MessageList::TeamChats ? fetchChats() : fetchMessages(); };
  if (!message->chatId) {
    co_await reload();
    if (self) filterData();
    co_return;
  }
  ChatNotificationService& chats = ChatNotificationService::instance();
  const bool open = chats.isCurrentOpenChat(accountUserId, message->chatId);
  if (open) chats.markConversationRead(accountUserId, message->chatId);
  else chats.clearConversationRead(accountUserId, message->chatId);
  const auto apply = [&] {
    if (list == MessageList::TeamChats) {
      auto next = SmsConversationSync::applyIncomingToTeamChatList(currentUserId(), open, sources_.teamChats, *message);
      if (next) sources_.teamChats = *next;
      return next.has_value();
    }
    auto next = SmsConversationSync::applyIncomingToConversationList(currentUserId(), open, sources_.sms, *message);
    if (next) sources_.sms = *next;
    return next.has_value();
  };
  if (!apply()) {
    co_await reload();
    if (!self) co_return;
    apply();
  }
  filterData();
}

void HomeController::handleIncomingCdr(const std::optional<CdrModel>& record) {
  if (!record) return;
  sources_.cdrs = upsertFirst(sources_.cdrs, *record, [](const CdrModel& c) { return c.id; });
  filterData();
}

void HomeController::handleIncomingVoicemail(const std::optional<VoicemailModel>& voicemail) {
  if (!voicemail) return;
  sources_.voicemails =
      upsertFirst(sources_.voicemails, *voicemail, [](const VoicemailModel& v) { return std::optional<qint64>(v.id); });
  filterData();
}

QCoro::Task<> HomeController::handleIncomingFax(qint64 accountUserId, std::optional<FaxSocketEvent> event) {
  QPointer<HomeController> self(this);
  const auto uid = currentUserId();
  if (accountUserId != uid) co_return;
  if (!event) {
    co_await fetchFaxes();
    if (self) filterData();
    co_return;
  }
  const bool visible = isFaxVisible(event->chatId);
  if (event->isIncoming) {
    if (visible) readFaxChatIds_.insert(event->chatId);
    else readFaxChatIds_.remove(event->chatId);
  }
  QList<FaxConversation> list = sources_.faxes;
  const auto at = std::find_if(list.begin(), list.end(), [&](const FaxConversation& f) { return f.id == event->chatId; });
  if (at != list.end()) {
    if (event->isIncoming) {
      FaxConversation updated = at->copyWith({.lastMessage = event->message,
                                              .lastMessageAt = event->message.createdAt.value_or(DateTime::now())});
      updated = updated.withUserUnread([visible](qint64 n) { return visible ? 0 : n + 1; }, uid);
      list.erase(at);
      list.prepend(updated);
    } else {
      if (!at->lastMessage || at->lastMessage->id != event->message.id) co_return;
      *at = at->copyWith({.lastMessage = event->message,
                          .lastMessageAt = event->message.createdAt ? event->message.createdAt : at->lastMessageAt});
    }
    sources_.faxes = list;
    filterData();
    co_return;
  }
  if (!event->isIncoming) co_return;
  list.prepend(faxConversationFromIncoming(event->chatId, !visible, event->message, uid));
  sources_.faxes = list;
  filterData();
  co_await fetchFaxes();
  if (self) filterData();
}

void HomeController::markFaxAsRead(qint64 conversationId) {
  readFaxChatIds_.insert(conversationId);
  const auto uid = currentUserId();
  for (FaxConversation& f : sources_.faxes) {
    if (f.id != conversationId) continue;
    if (f.unreadCount(uid) != 0) f = f.withUserUnread([](qint64) { return 0; }, uid);
    filterData();
    return;
  }
}

void HomeController::markSmsConversationAsRead(qint64 conversationId, std::optional<qint64> userId) {
  const auto uid = userId ? userId : currentUserId();
  if (uid) ChatNotificationService::instance().markConversationRead(uid, conversationId);
  if (auto next = SmsConversationSync::zeroUnreadForChat(conversationId, sources_.sms, uid)) {
    sources_.sms = *next;
    filterData();
  }
  if (HomeDialer::current().exists()) HomeDialer::current().markSmsConversationAsRead(conversationId, uid);
}

void HomeController::markTeamChatAsRead(qint64 chatId, std::optional<qint64> userId) {
  const auto uid = userId ? userId : currentUserId();
  if (uid) ChatNotificationService::instance().markConversationRead(uid, chatId);
  if (auto next = SmsConversationSync::zeroUnreadForTeamChat(chatId, sources_.teamChats, uid)) {
    sources_.teamChats = *next;
    filterData();
  }
  if (HomeDialer::current().exists()) HomeDialer::current().markTeamChatAsRead(chatId, uid);
}

void HomeController::applyOutgoingTeamChatPreview(const TeamChatMessage& message) {
  if (auto next = SmsConversationSync::applyIncomingToTeamChatList(currentUserId(), true, sources_.teamChats, message)) {
    sources_.teamChats = *next;
    filterData();
  }
}

void HomeController::applyOutgoingSmsPreview(const TeamChatMessage& message) {
  if (auto next = SmsConversationSync::applyIncomingToConversationList(currentUserId(), true, sources_.sms, message)) {
    sources_.sms = *next;
    filterData();
  }
}

void HomeController::applyVoicemailReadLocally(std::optional<qint64> id, const QString& phoneNumber) {
  bool changed = false;
  QList<VoicemailModel> list = sources_.voicemails;
  for (VoicemailModel& v : list) {
    if (v.read) continue;
    if ((id && v.id == *id) || (!phoneNumber.isEmpty() && phoneNumberMatches(v.phoneNumber, phoneNumber))) {
      v.read = true;
      changed = true;
    }
  }
  if (!changed) return;
  sources_.voicemails = list;
  filterData();
}

void HomeController::applyVoicemailRead(qint64 voicemailId) { applyVoicemailReadLocally(voicemailId, QString()); }

QCoro::Task<> HomeController::markVoicemailReadById(qint64 voicemailId) {
  const auto listed = std::find_if(sources_.voicemails.cbegin(), sources_.voicemails.cend(),
                                   [&](const VoicemailModel& v) { return v.id == voicemailId; });
  if (listed == sources_.voicemails.cend() || listed->read) co_return;
  applyVoicemailReadLocally(voicemailId, QString());
  // The reply may come after this controller is gone (an account switch rebuilds the tabs); the mark still
  // goes out, and only a living controller counts it back.
  const QPointer<HomeController> self(this);
  ++readMarksInFlight_;
  try {
    co_await InboxService::instance().markVoicemailRead(voicemailId);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[Home] Failed to mark voicemail %1 as read").arg(voicemailId),
             {.error = QString::fromUtf8(e.what()), .showStack = false});
  }
  if (self) --self->readMarksInFlight_;
}

void HomeController::applyVoicemailMedia(qint64 voicemailId, const VoicemailMedia& media) {
  for (VoicemailModel& v : sources_.voicemails) {
    if (v.id != voicemailId) continue;
    v = v.mergeMedia(media);
    filterData();
    return;
  }
}

}  // namespace tolvane

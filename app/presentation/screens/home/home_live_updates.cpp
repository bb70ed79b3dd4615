// Every change works on a copy of a source list, puts it back and rebuilds the tabs.

#include "presentation/screens/home/home_live_updates.h"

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
  // With ids 7, 5, 3 listed, a record with id 5 takes the second place over, and one with id 9
  // goes in front of 7. A record without an id skips the search and is put first, so two such
  // records never replace each other.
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

HomeLiveUpdates::HomeLiveUpdates(SocketManager& sockets, HomeLists& lists) : sockets_(sockets), lists_(lists) {}

// The listeners are registered under this object's address, so they have to go before it does.
HomeLiveUpdates::~HomeLiveUpdates() { stopListening(); }

void HomeLiveUpdates::listen() {
  // A repeated call must not add the same listeners twice.
  if (listening_) return;
  listening_ = true;
  QPointer<HomeLiveUpdates> self(this);
  // The current user may be absent; an absent user equals no account, so events are then dropped.
  // The pointer is tested first because the object may be gone by the time an event arrives.
  const auto forActive = [self](qint64 accountId) { return self && self->lists_.currentUserId() == accountId; };
  // The returned task is dropped, which does not stop it: a QCoro task starts at once and runs on
  // by itself.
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
  // No account test here, because handleIncomingFax makes it itself.
  sockets_.addFaxListener(this, [self](qint64 account, const std::optional<FaxSocketEvent>& event) {
    if (self) self->handleIncomingFax(account, event);
  });
  // This feed passes a chat id and no account, so there is nothing to compare with the active
  // user.
  NotificationFeeds::instance().faxRead.add(this, [self](qint64 chatId) {
    if (self) self->markFaxAsRead(chatId);
  });
  // What the server sent while the line was down never comes: the lists are read again.
  sockets_.addReconnectListener(this, [self, forActive](qint64 account) {
    if (forActive(account)) self->lists_.reloadAll();
  });
}

void HomeLiveUpdates::stopListening() {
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

QCoro::Task<> HomeLiveUpdates::handleIncomingTeamChat(qint64 accountUserId, std::optional<TeamChatMessage> message) {
  co_await handleIncomingMessage(HomeLists::List::TeamChats, accountUserId, std::move(message));
}

QCoro::Task<> HomeLiveUpdates::handleIncomingSms(qint64 accountUserId, std::optional<TeamChatMessage> message) {
  co_await handleIncomingMessage(HomeLists::List::Sms, accountUserId, std::move(message));
}

// The message goes into the list in hand; a conversation the list does not hold yet reloads the list first.
QCoro::Task<> HomeLiveUpdates::handleIncomingMessage(HomeLists::List list, qint64 accountUserId,
                                                    std::optional<TeamChatMessage> message) {
  // Taken before the first wait; after a co_await this object may be gone, so members are used
  // only once the pointer has been tested.
  QPointer<HomeLiveUpdates> self(this);
  if (!message) co_return;
  const auto reload = [this, list] { return lists_.reload(list); };
  // Without a chat id the message cannot be matched to a conversation, so the list is read again
  // instead of being patched.
  if (!message->chatId) {
    co_await reload();
    if (self) lists_.rebuildTabs();
    co_return;
  }
  ChatNotificationService& chats = ChatNotificationService::instance();
  // Asked once, before any wait, so both attempts to apply the message use the same answer. A
  // message for the open chat marks it read; for another chat an earlier read mark is withdrawn,
  // as there is now something new in it.
  const bool open = chats.isCurrentOpenChat(accountUserId, message->chatId);
  if (open) chats.markConversationRead(accountUserId, message->chatId);
  else chats.clearConversationRead(accountUserId, message->chatId);
  // The sources are fetched anew inside the lambda because it can run twice, with a reload in
  // between. Its references stay valid across that wait, since the coroutine's locals and
  // parameters live in its frame.
  const auto apply = [&] {
    HomeSources& sources = lists_.mutableSources();
    const auto uid = lists_.currentUserId();
    if (list == HomeLists::List::TeamChats) {
      auto next = SmsConversationSync::applyIncomingToTeamChatList(uid, open, sources.teamChats, *message);
      if (next) sources.teamChats = *next;
      return next.has_value();
    }
    auto next = SmsConversationSync::applyIncomingToConversationList(uid, open, sources.sms, *message);
    if (next) sources.sms = *next;
    return next.has_value();
  };
  // The second result is not looked at: the tabs are rebuilt either way, since the reload may have
  // changed the list even when the message still finds no conversation.
  if (!apply()) {
    co_await reload();
    if (!self) co_return;
    apply();
  }
  lists_.rebuildTabs();
}

void HomeLiveUpdates::handleIncomingCdr(const std::optional<CdrModel>& record) {
  if (!record) return;
  lists_.mutableSources().cdrs = upsertFirst(lists_.mutableSources().cdrs, *record, [](const CdrModel& c) { return c.id; });
  lists_.rebuildTabs();
}

void HomeLiveUpdates::handleIncomingVoicemail(const std::optional<VoicemailModel>& voicemail) {
  if (!voicemail) return;
  HomeSources& sources = lists_.mutableSources();
  // A voicemail's id is a plain number, so it is wrapped to suit the presence test in upsertFirst.
  sources.voicemails =
      upsertFirst(sources.voicemails, *voicemail, [](const VoicemailModel& v) { return std::optional<qint64>(v.id); });
  lists_.rebuildTabs();
}

// An incoming fax moves its listed conversation to the top. An outgoing one only refreshes the
// preview it already belongs to. An incoming fax for an unlisted conversation gets a row straight
// from the event, followed by a reload.
QCoro::Task<> HomeLiveUpdates::handleIncomingFax(qint64 accountUserId, std::optional<FaxSocketEvent> event) {
  QPointer<HomeLiveUpdates> self(this);
  const auto uid = lists_.currentUserId();
  if (accountUserId != uid) co_return;
  if (!event) {
    co_await lists_.reload(HomeLists::List::Faxes);
    if (self) lists_.rebuildTabs();
    co_return;
  }
  const bool visible = isFaxVisible(event->chatId);
  // The read set follows what is on screen: a fax arriving in the visible conversation counts as
  // read, otherwise an older read mark is dropped so that a later merge does not hide the new fax.
  // Outgoing events leave the set alone.
  if (event->isIncoming) {
    if (visible) readFaxChatIds_.insert(event->chatId);
    else readFaxChatIds_.remove(event->chatId);
  }
  QList<FaxConversation> list = lists_.mutableSources().faxes;
  const auto at = std::find_if(list.begin(), list.end(), [&](const FaxConversation& f) { return f.id == event->chatId; });
  if (at != list.end()) {
    if (event->isIncoming) {
      // An incoming fax with no time of its own is dated now, while the outgoing branch keeps the
      // time the row already had.
      FaxConversation updated = at->copyWith({.lastMessage = event->message,
                                              .lastMessageAt = event->message.createdAt.value_or(DateTime::now())});
      // An unread count of 2 becomes 3 when the conversation is out of sight and 0 when it is on
      // screen.
      updated = updated.withUserUnread([visible](qint64 n) { return visible ? 0 : n + 1; }, uid);
      // Erasing makes the iterator invalid, so the updated conversation is a separate value
      // finished before this step.
      list.erase(at);
      list.prepend(updated);
    } else {
      // An outgoing event about a fax other than the one previewed changes nothing on the row, so
      // it ends without a rebuild.
      if (!at->lastMessage || at->lastMessage->id != event->message.id) co_return;
      *at = at->copyWith({.lastMessage = event->message,
                          .lastMessageAt = event->message.createdAt ? event->message.createdAt : at->lastMessageAt});
    }
    lists_.mutableSources().faxes = list;
    lists_.rebuildTabs();
    co_return;
  }
  // An outgoing fax of an unlisted conversation is ignored, with no reload.
  if (!event->isIncoming) co_return;
  list.prepend(faxConversationFromIncoming(event->chatId, !visible, event->message, uid));
  lists_.mutableSources().faxes = list;
  lists_.rebuildTabs();
  // The row made from the event is already on show by now; the reload brings the server's list,
  // and the tabs are then built a second time.
  co_await lists_.reload(HomeLists::List::Faxes);
  if (self) lists_.rebuildTabs();
}

QList<FaxConversation> HomeLiveUpdates::mergeFetchedFaxes(const QList<FaxConversation>& fetched,
                                                          const QList<FaxConversation>& shown) {
  return mergeFaxUnread(fetched, readFaxChatIds_, shown, isFaxVisible, lists_.currentUserId());
}

void HomeLiveUpdates::markFaxAsRead(qint64 conversationId) {
  // Remembered even when the conversation is not listed, so that a later merge of fetched faxes
  // knows about it.
  readFaxChatIds_.insert(conversationId);
  const auto uid = lists_.currentUserId();
  for (FaxConversation& f : lists_.mutableSources().faxes) {
    if (f.id != conversationId) continue;
    // The count is rewritten only when it is not zero already, but the tabs are rebuilt in both
    // cases.
    if (f.unreadCount(uid) != 0) f = f.withUserUnread([](qint64) { return 0; }, uid);
    lists_.rebuildTabs();
    return;
  }
}

void HomeLiveUpdates::markSmsConversationAsRead(qint64 conversationId, std::optional<qint64> userId) {
  // The caller's user wins over the active one. With neither, no read mark is stored, though the
  // list is still tried and the dialer still told.
  const auto uid = userId ? userId : lists_.currentUserId();
  if (uid) ChatNotificationService::instance().markConversationRead(uid, conversationId);
  if (auto next = SmsConversationSync::zeroUnreadForChat(conversationId, lists_.mutableSources().sms, uid)) {
    lists_.mutableSources().sms = *next;
    lists_.rebuildTabs();
  }
  // The dialer keeps read marks of its own, so it is told even when the home list had nothing to
  // change.
  if (HomeDialer::current().exists()) HomeDialer::current().markSmsConversationAsRead(conversationId, uid);
}

void HomeLiveUpdates::markTeamChatAsRead(qint64 chatId, std::optional<qint64> userId) {
  const auto uid = userId ? userId : lists_.currentUserId();
  if (uid) ChatNotificationService::instance().markConversationRead(uid, chatId);
  // Same steps as for SMS, on the team chat list: the tabs are rebuilt only when the helper hands
  // back a new list.
  if (auto next = SmsConversationSync::zeroUnreadForTeamChat(chatId, lists_.mutableSources().teamChats, uid)) {
    lists_.mutableSources().teamChats = *next;
    lists_.rebuildTabs();
  }
  if (HomeDialer::current().exists()) HomeDialer::current().markTeamChatAsRead(chatId, uid);
}

void HomeLiveUpdates::applyOutgoingTeamChatPreview(const TeamChatMessage& message) {
  HomeSources& sources = lists_.mutableSources();
  const auto uid = lists_.currentUserId();
  // A sent message goes through the same helper as an incoming one, with the conversation given as
  // open. When no list comes back nothing changes, and unlike for an incoming message no reload
  // follows.
  if (auto next = SmsConversationSync::applyIncomingToTeamChatList(uid, true, sources.teamChats, message)) {
    sources.teamChats = *next;
    lists_.rebuildTabs();
  }
}

void HomeLiveUpdates::applyOutgoingSmsPreview(const TeamChatMessage& message) {
  HomeSources& sources = lists_.mutableSources();
  const auto uid = lists_.currentUserId();
  if (auto next = SmsConversationSync::applyIncomingToConversationList(uid, true, sources.sms, message)) {
    sources.sms = *next;
    lists_.rebuildTabs();
  }
}

void HomeLiveUpdates::applyVoicemailReadLocally(std::optional<qint64> id, const QString& phoneNumber) {
  bool changed = false;
  QList<VoicemailModel> list = lists_.mutableSources().voicemails;
  for (VoicemailModel& v : list) {
    // Skipping what is already read means the flag below records real changes only, and an
    // unchanged list causes no rebuild.
    if (v.read) continue;
    // An id of 12 with an empty number marks voicemail 12 alone. A number without an id marks each
    // unread voicemail whose number matches. An empty number is kept out of the comparison.
    if ((id && v.id == *id) || (!phoneNumber.isEmpty() && phoneNumberMatches(v.phoneNumber, phoneNumber))) {
      v.read = true;
      changed = true;
    }
  }
  if (!changed) return;
  lists_.mutableSources().voicemails = list;
  lists_.rebuildTabs();
}

QCoro::Task<> HomeLiveUpdates::markVoicemailReadById(qint64 voicemailId) {
  const QList<VoicemailModel>& voicemails = lists_.mutableSources().voicemails;
  const auto listed = std::find_if(voicemails.cbegin(), voicemails.cend(),
                                   [&](const VoicemailModel& v) { return v.id == voicemailId; });
  // An unlisted or already read voicemail sends no request. The iterator points into the live
  // list, which the next call replaces, so it is not used after this line.
  if (listed == voicemails.cend() || listed->read) co_return;
  // Marked here before the server is asked, so the tabs do not wait for the reply, and a second
  // call for the same id stops at the test above.
  applyVoicemailReadLocally(voicemailId, QString());
  // The reply may come after the controller is gone (an account switch rebuilds the tabs); the mark still
  // goes out, and only a living one counts it back.
  const QPointer<HomeLiveUpdates> self(this);
  ++readMarksInFlight_;
  try {
    co_await InboxService::instance().markVoicemailRead(voicemailId);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[Home] Failed to mark voicemail %1 as read").arg(voicemailId),
             {.error = QString::fromUtf8(e.what()), .showStack = false});
  }
  if (self) --self->readMarksInFlight_;
}

void HomeLiveUpdates::applyVoicemailMedia(qint64 voicemailId, const VoicemailMedia& media) {
  for (VoicemailModel& v : lists_.mutableSources().voicemails) {
    if (v.id != voicemailId) continue;
    v = v.mergeMedia(media);
    lists_.rebuildTabs();
    return;
  }
}

void HomeLiveUpdates::applyPatchedCdrs(const QList<CdrModel>& records) {
  bool replaced = false;
  QList<CdrModel> list = lists_.mutableSources().cdrs;
  for (const CdrModel& record : records) {
    // Two absent ids compare as equal, so without this test a record lacking an id would overwrite
    // the first listed call that lacks one too.
    if (!record.id) continue;
    for (CdrModel& c : list)
      if (c.id == record.id) {
        c = record;
        replaced = true;
        break;
      }
  }
  // Records that match no listed call are dropped rather than added, unlike those arriving over
  // the socket.
  if (!replaced) return;
  lists_.mutableSources().cdrs = list;
  lists_.rebuildTabs();
}

}  // namespace tolvane

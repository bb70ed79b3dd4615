// The recent activity's live changes: socket events and read marks applied to the list in place; what
// cannot be applied here falls back to a debounced load.

#include "presentation/screens/dialer/recent_activity.h"

#include "presentation/screens/dialer/recent_activity_order.h"
#include "services/messaging/chat_notification_service.h"
#include "services/messaging/sms_conversation_sync.h"

#include <algorithm>

namespace tolvane {

// A voicemail is matched by its id, so a second event for a listed one replaces its row instead of
// adding another. An event without a payload has nothing to show and becomes a debounced load.
void RecentActivity::onVoicemail(qint64 accountId, const std::optional<VoicemailModel>& voicemail) {
  if (!isActiveAccount(accountId)) return;
  if (!voicemail) return scheduleLoad();
  QList<InboxItemModel> rows = items_;
  const InboxItemModel row = InboxItemModel::fromVoicemail(*voicemail);
  auto same = std::find_if(rows.begin(), rows.end(), [&](const InboxItemModel& r) {
    return r.type == InboxItemType::voicemail && r.voicemail && r.voicemail->id == voicemail->id;
  });
  if (same != rows.end())
    *same = row;
  else
    rows.prepend(row);
  setItems(rows);
}

// The user's own message from the socket (sent on another device, or the echo of a send here) counts as the
// texts and chats lists and home count it: the unread count stays unless the conversation is open here.
// Taken as read, this row alone dropped to nothing and rose again at its next load.
void RecentActivity::onSms(qint64 accountId, const std::optional<TeamChatMessage>& message) {
  // No open flag is passed, so the preview asks the notification service whether the chat is open
  // here; `applyOutgoingSmsPreview` passes true instead.
  if (isActiveAccount(accountId)) applyIncomingSmsPreview(message);
}

void RecentActivity::onTeamChat(qint64 accountId, const std::optional<TeamChatMessage>& message) {
  if (isActiveAccount(accountId)) applyIncomingTeamChatPreview(message);
}

// An incoming fax changes the read marks and then the list. Another fax event changes the list
// alone, and only when its conversation is listed and the fax is the one shown or newer.
void RecentActivity::onFax(qint64 accountId, const std::optional<FaxSocketEvent>& event) {
  if (!isActiveAccount(accountId)) return;
  if (!event) return scheduleLoad();
  const std::optional<qint64> userId = activeUserId();
  // With no callback set the thread counts as closed, so an incoming fax adds to the unread count.
  const bool visible = isFaxThreadOpen && isFaxThreadOpen(event->chatId);
  // A fax arriving in an open thread sets the hold at 0 unread. One arriving while the thread is
  // closed lifts it, or an earlier read would go on hiding the new fax.
  if (event->isIncoming) {
    if (visible) readFaxIds_.insert(event->chatId);
    else readFaxIds_.remove(event->chatId);
  }
  QList<InboxItemModel> rows = items_;
  const auto at = std::find_if(rows.begin(), rows.end(), [&](const InboxItemModel& r) {
    return r.type == InboxItemType::fax && r.fax && r.fax->id == event->chatId;
  });
  if (at == rows.end()) {
    // A row can be built here from an incoming fax only; a conversation first met through another
    // event has to be loaded.
    if (!event->isIncoming) return scheduleLoad();
    rows.prepend(InboxItemModel::fromFax(faxConversationFromIncoming(event->chatId, !visible, event->message, userId)));
    return setItems(rows);
  }
  const FaxConversation& shown = *at->fax;
  FaxConversation updated;
  // With 2 unread, an incoming fax makes it 3 while the thread is closed and 0 while it is open. A
  // fax without a creation time is dated now.
  if (event->isIncoming) {
    updated = shown.copyWith({.lastMessage = event->message,
                              .lastMessageAt = event->message.createdAt.value_or(DateTime::now())})
                  .withUserUnread([visible](qint64 n) { return visible ? 0 : n + 1; }, userId);
  } else {
    // The fax already shown is replaced even when the event's copy is not newer, so a later event
    // about it gets through. A different fax must be newer, or an old one would take over the row.
    const bool sameFax = shown.lastMessage && shown.lastMessage->id == event->message.id;
    if (!sameFax && !isNewerFax(event->message, shown.lastMessage)) return;
    // A fax without a creation time leaves the row's date as it was, so the row does not jump to
    // the top.
    updated = shown.copyWith({.lastMessage = event->message,
                              .lastMessageAt = event->message.createdAt ? event->message.createdAt : shown.lastMessageAt});
  }
  *at = InboxItemModel::fromFax(updated);
  setItems(rows);
}

void RecentActivity::applyIncomingSmsPreview(const std::optional<TeamChatMessage>& message,
                                             std::optional<bool> isCurrentOpenChat) {
  if (!message || !message->chatId) return scheduleLoad();
  const std::optional<qint64> userId = activeUserId();
  // The argument of `value_or` is evaluated either way, so the service is asked even when the
  // caller gave the answer; the caller's answer still wins. Without a signed-in user the chat
  // counts as closed.
  const bool open = isCurrentOpenChat.value_or(
      userId && ChatNotificationService::instance().isCurrentOpenChat(userId, message->chatId));
  const std::optional<QList<SmsModel>> updated = SmsConversationSync::applyIncomingToConversationList(
      userId, open, recordsOf(items_, &InboxItemModel::message), *message);
  if (!updated) return scheduleLoad();
  QList<InboxItemModel> rows;
  for (const SmsModel& sms : *updated) rows << InboxItemModel::fromMessage(sms);
  replaceKind(InboxItemType::message, rows);
}

void RecentActivity::applyIncomingTeamChatPreview(const std::optional<TeamChatMessage>& message,
                                                  std::optional<bool> isCurrentOpenChat) {
  if (!message || !message->chatId) return scheduleLoad();
  const std::optional<qint64> userId = activeUserId();
  const bool open = isCurrentOpenChat.value_or(
      userId && ChatNotificationService::instance().isCurrentOpenChat(userId, message->chatId));
  // Only the team chat rows go in, and only they are replaced below. An empty result means the
  // message could not be applied to them, which is different from an empty list.
  const std::optional<QList<TeamChatModel>> updated = SmsConversationSync::applyIncomingToTeamChatList(
      userId, open, recordsOf(items_, &InboxItemModel::chat), *message);
  if (!updated) return scheduleLoad();
  QList<InboxItemModel> rows;
  for (const TeamChatModel& chat : *updated) rows << InboxItemModel::fromChat(chat);
  replaceKind(InboxItemType::chat, rows);
}

void RecentActivity::markSmsConversationAsRead(qint64 chatId, std::optional<qint64> userId) {
  if (!userId) userId = activeUserId();
  // The service is told before the list is searched, so the read counts there even when the
  // conversation has no row here.
  if (userId) ChatNotificationService::instance().markConversationRead(userId, chatId);
  const std::optional<QList<SmsModel>> updated =
      SmsConversationSync::zeroUnreadForChat(chatId, recordsOf(items_, &InboxItemModel::message), userId);
  // No result leaves the list as it is; unlike the previews, a read mark does not fall back to a
  // load.
  if (!updated) return;
  QList<InboxItemModel> rows;
  for (const SmsModel& sms : *updated) rows << InboxItemModel::fromMessage(sms);
  replaceKind(InboxItemType::message, rows);
}

void RecentActivity::markTeamChatAsRead(qint64 chatId, std::optional<qint64> userId) {
  // A user given by the caller wins; the active one only fills the gap. With neither, the service
  // is not told but the row is still looked up.
  if (!userId) userId = activeUserId();
  if (userId) ChatNotificationService::instance().markConversationRead(userId, chatId);
  const std::optional<QList<TeamChatModel>> updated =
      SmsConversationSync::zeroUnreadForTeamChat(chatId, recordsOf(items_, &InboxItemModel::chat), userId);
  if (!updated) return;
  QList<InboxItemModel> rows;
  for (const TeamChatModel& chat : *updated) rows << InboxItemModel::fromChat(chat);
  replaceKind(InboxItemType::chat, rows);
}

void RecentActivity::markFaxConversationAsRead(qint64 conversationId) {
  // The mark is kept before any row is looked for, so it also stands for a conversation that is
  // not listed yet.
  readFaxIds_.insert(conversationId);
  const std::optional<qint64> userId = activeUserId();
  for (qsizetype i = 0; i < items_.size(); ++i) {
    const InboxItemModel& row = items_.at(i);
    if (row.type != InboxItemType::fax || !row.fax || row.fax->id != conversationId) continue;
    // Already at 0: returning here spares the list a pointless update.
    if (row.unreadCount(userId) <= 0) return;
    QList<InboxItemModel> rows = items_;
    // `row` points into `items_`, so the change is made on a copy, and neither `row` nor the index
    // is used after `setItems`.
    rows[i] = InboxItemModel::fromFax(row.fax->withUserUnread([](qint64) { return 0; }, userId));
    setItems(rows);
    return;
  }
}

}  // namespace tolvane

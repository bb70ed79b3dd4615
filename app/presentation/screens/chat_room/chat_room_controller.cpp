/*
 * Keeps one conversation's message list in step with three sources: the full reply of a fetch,
 * single socket events, and the local entries that stand in for sends still under way. Each fetch
 * or send takes the conversation's ticket before it waits and compares it afterwards, since
 * showChat can move the same object to another chat in between. A QPointer to the controller is
 * tested after a wait wherever the object may have been deleted. Results for a conversation left
 * behind do not touch the messages, though a delivered send still reaches the other lists through
 * the ports.
 */
#include "presentation/screens/chat_room/chat_room_controller.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "presentation/widgets/chat_field/chat_field.h"
#include "presentation/widgets/toast.h"
#include "services/messaging/chat_message_search.h"
#include "services/messaging/chat_notification_service.h"
#include "services/messaging/chat_read_api.h"
#include "services/messaging/in_app_chat_service.h"
#include "services/messaging/sms_conversation_sync.h"
#include "services/socket_manager.h"

#include <QSet>

#include <algorithm>

namespace tolvane {
namespace {

const QString kTeamChat = QStringLiteral("team_chat");
constexpr int kSearchFocusDelayMs = 300;

// Reversed, and the oldest copy of a repeated id kept, in one pass: each message is copied once.
QList<TeamChatMessage> oldestFirst(const QList<TeamChatMessage>& newestFirst) {
  // For ids 7, 5, 7 newest first, the walk from the back keeps the last 7, then 5, and skips the
  // front 7, giving 7, 5. Messages without an id cannot be compared and are all kept.
  QList<TeamChatMessage> out;
  out.reserve(newestFirst.size());
  QSet<qint64> seen;
  seen.reserve(newestFirst.size());
  for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
    if (it->id) {
      // An insert that leaves the size unchanged means the id was already there, which saves a
      // separate lookup.
      const qsizetype before = seen.size();
      seen.insert(*it->id);
      if (seen.size() == before) continue;
    }
    out.append(*it);
  }
  return out;
}

void showSendFailure(const QString& detail) { Toast::error(translate(QStringLiteral("Could not send message")), detail); }

}  // namespace

ChatRoomController::ChatRoomController(ChatRoomArguments arguments, SocketManager& sockets, ChatRoomPorts ports,
                                       QObject* parent)
    : QObject(parent), arguments_(std::move(arguments)), sockets_(sockets), ports_(std::move(ports)) {
  conversation_.next();
  // Set before the early return below, so the room without a conversation still has a chat value
  // to show.
  chat.set(arguments_.chat);
  // The embedded room before its first conversation: nothing to listen to or load.
  if (chatId() <= 0) return;
  if (!sockets_.hasLine(currentUserId())) sockets_.syncWithAccountSessions();
  // Messages that came with the arguments show at once; the fetch started below replaces them when
  // its reply arrives.
  fillFrom(arguments_.chat);
  ChatNotificationService::instance().setCurrentOpenChat(currentUserId(), chatId(), kTeamChat);
  sockets_.addTeamChatIncomingListener(this, [this](qint64 account, const std::optional<TeamChatMessage>& message) {
    onTeamChatEvent(account, message);
  });
  startFetch();
}

ChatRoomController::~ChatRoomController() { close(); }

void ChatRoomController::close() {
  // Runs its body once: the route's binding calls this first, and the destructor calls it again
  // later.
  if (std::exchange(closed_, true)) return;
  sockets_.removeTeamChatIncomingListener(this);
  if (chatId() > 0) ChatNotificationService::instance().clearCurrentOpenChatIf(currentUserId(), chatId(), kTeamChat);
}

void ChatRoomController::setComposer(ChatField* composer) { composer_ = composer; }

std::optional<QString> ChatRoomController::senderName(std::optional<qint64> senderId) const {
  if (!senderId || *senderId == currentUserId()) return std::nullopt;
  const auto it = userNames.value().constFind(*senderId);
  if (it == userNames.value().constEnd()) return std::nullopt;
  return *it;
}

QList<ChatParticipant> ChatRoomController::otherParticipants() const {
  QList<ChatParticipant> out;
  for (const ChatParticipant& p : chat.value().chatParticipants)
    if (p.participantId != currentUserId() && p.participantType == QLatin1String("user")) out.append(p);
  return out;
}

QString ChatRoomController::participantsNamesString() const {
  QStringList names;
  for (const ChatParticipant& p : otherParticipants())
    if (p.user && !p.user->name.isEmpty()) names.append(p.user->name);
  return names.join(QStringLiteral(", "));
}

// The first participant who is not the user decides: without an extension there the result is
// empty, and later participants are not tried. Both canMakeCall and dialCall rest on this answer.
std::optional<QString> ChatRoomController::otherParticipantExtension() const {
  if (isGroupChat()) return std::nullopt;
  for (const ChatParticipant& p : chat.value().chatParticipants) {
    if (p.participantId == currentUserId()) continue;
    if (!p.user || !p.user->extensionRoute || p.user->extensionRoute->isEmpty()) return std::nullopt;
    return p.user->extensionRoute;
  }
  return std::nullopt;
}

// Filters by the query alone, not by isSearching, so closeSearch has to empty the query to bring
// the whole list back. A query of blanks counts as none.
QList<TeamChatMessage> ChatRoomController::visibleMessages() const {
  const QString query = searchQuery.value();
  if (query.trimmed().isEmpty()) return messages.value();
  QList<TeamChatMessage> out;
  for (const TeamChatMessage& m : messages.value())
    if (ChatMessageSearch::matches(m.body, m.metadata ? &m.metadata->value : nullptr, query)) out.append(m);
  return out;
}

// Replaces the whole list, so an optimistic entry still waiting for its reply goes too; settle
// then finds no entry and merges the reply by id. The names are read from chat, not from the
// source passed in, so callers set chat first.
void ChatRoomController::fillFrom(const TeamChatModel& source) {
  messages.set(oldestFirst(source.chatMessages));
  buildUserNameMap();
}

// Only adds or overwrites: someone who has left the chat keeps a name for their old messages until
// showChat clears the map.
void ChatRoomController::buildUserNameMap() {
  for (const ChatParticipant& p : chat.value().chatParticipants)
    if (p.participantId && p.user) userNames.insert(*p.participantId, p.user->name);
}

QCoro::Task<> ChatRoomController::showChat(ChatRoomArguments next) {
  const qint64 nextId = next.chat.id;
  if (nextId == chatId() && next.currentUserId == currentUserId() && nextId > 0) {
    ChatNotificationService::instance().setCurrentOpenChat(currentUserId(), nextId, kTeamChat);
    co_await fetchChatDetails();
    if (visible_) scheduleReadSync();
    co_return;
  }
  closeSearch();
  if (auto* composer = qobject_cast<ChatField*>(composer_.data())) composer->clearComposer();
  // From here the tickets held by running fetches and sends are stale. Those operations will no
  // longer lower the flags reset below, so the flags must be lowered here, or the new conversation
  // would start out busy.
  conversation_.next();
  isLoading.set(false);
  isSending.set(false);
  pendingSendIds.clear();
  messages.clear();
  userNames.clear();
  // chatId() and currentUserId() read from these arguments, so every step below already speaks of
  // the new conversation.
  arguments_ = std::move(next);
  chat.set(arguments_.chat);
  // Removed before the return for an empty room, which must not listen, and before the listener is
  // added again for a real one.
  sockets_.removeTeamChatIncomingListener(this);
  if (chatId() <= 0) co_return;
  if (!arguments_.chat.chatMessages.isEmpty()) messages.set(oldestFirst(arguments_.chat.chatMessages));
  buildUserNameMap();
  ChatNotificationService::instance().setCurrentOpenChat(currentUserId(), chatId(), kTeamChat);
  sockets_.addTeamChatIncomingListener(this, [this](qint64 account, const std::optional<TeamChatMessage>& message) {
    onTeamChatEvent(account, message);
  });
  // The controller may be deleted during the fetch, so nothing of it is read afterwards without
  // this check.
  QPointer<ChatRoomController> self(this);
  co_await fetchChatDetails();
  if (self) scheduleReadSync();
}

QCoro::Task<> ChatRoomController::fetchChatDetails() {
  const quint64 ticket = conversation_.current();
  // The flag alone is not enough, as it must belong to this ticket. A second call for the same
  // conversation returns at once, without waiting for the running fetch, so its caller may
  // continue before the new messages are in.
  if (isLoading.value() && loadingFor_ == ticket) co_return;
  if (chatId() <= 0) co_return;
  loadingFor_ = ticket;
  isLoading.set(true);
  QPointer<ChatRoomController> self(this);
  const qint64 id = chatId();
  // Holds its own copies of the pointer and ticket, so it can run after the controller is gone.
  // The flag is left alone after a switch, because by then it may describe the new conversation's
  // fetch.
  auto finish = [self, ticket] {
    if (self && self->conversation_.isCurrent(ticket)) self->isLoading.set(false);
  };
  std::optional<TeamChatModel> reply;
  try {
    reply = co_await InAppChatService::instance().getChatDetails(id);
  } catch (...) {
    finish();
    throw;
  }
  finish();
  // The room has moved on to another conversation: this reply is not its.
  if (!self || !self->conversation_.isCurrent(ticket) || !reply || reply->id != id) co_return;
  chat.set(*reply);
  fillFrom(*reply);
}

// The lambda is a temporary that dies with this statement while its coroutine may still be
// suspended. The task is therefore passed as a parameter, which lives in the coroutine's frame,
// where a capture would dangle.
void ChatRoomController::startFetch() {
  // Takes no part of this controller into its frame: the room may be gone when the reply comes.
  [[maybe_unused]] auto quiet = [](QCoro::Task<> fetch) -> QCoro::Task<> {
    try {
      co_await std::move(fetch);
    } catch (const std::exception& error) {
      logWarning(QStringLiteral("[ChatRoom] Could not load the chat: %1").arg(QString::fromUtf8(error.what())));
    }
  }(fetchChatDetails());
}

TeamChatMessage ChatRoomController::optimistic(qint64 tempId, const QString& body, std::optional<Json> metadata) const {
  TeamChatMessage m;
  m.id = tempId;
  m.chatId = chatId();
  m.senderId = currentUserId();
  m.direction = QStringLiteral("outgoing");
  m.status = QStringLiteral("sending");
  m.createdAt = DateTime::fromQDateTime(Clock::current().now());
  m.body = body;
  if (metadata) m.metadata = RawJson(std::move(*metadata));
  return m;
}

qint64 ChatRoomController::nowMs() const { return Clock::current().now().toMSecsSinceEpoch(); }

// Replaces the entry with the same id or appends when there is none; a reply without an id matches
// nothing and is appended.
void ChatRoomController::upsertConfirmed(const TeamChatMessage& reply) {
  const QList<TeamChatMessage>& list = messages.value();
  const auto it = std::find_if(list.begin(), list.end(),
                               [&](const TeamChatMessage& m) { return reply.id && m.id == reply.id; });
  if (it != list.end()) messages.replace(it - list.begin(), reply);
  else messages.append(reply);
  if (ports_.syncOutgoing) ports_.syncOutgoing(reply);
}

void ChatRoomController::settle(qint64 tempId, const std::optional<TeamChatMessage>& reply) {
  // Done first and in every case: the send is over even if its entry has already left the list.
  pendingSendIds.removeIf([tempId](qint64 id) { return id == tempId; });
  const QList<TeamChatMessage>& list = messages.value();
  const auto it = std::find_if(list.begin(), list.end(), [tempId](const TeamChatMessage& m) { return m.id == tempId; });
  if (it != list.end()) {
    qsizetype at = it - list.begin();
    if (reply) {
      // The socket may have put the server's copy in place of another pending entry of the same send (an
      // entry without text matches any copy): the copy belongs here, once.
      for (qsizetype i = list.size() - 1; reply->id && i >= 0; --i) {
        // Going from the end down, a removal shifts only positions already passed. A copy before
        // the entry moves the entry itself: with the entry at 3 and a copy at 1, removing the copy
        // puts the entry at 2, hence the step back.
        if (i == at || list.at(i).id != reply->id) continue;
        messages.removeAt(i);
        if (i < at) --at;
      }
      messages.replace(at, *reply);
      if (ports_.syncOutgoing) ports_.syncOutgoing(*reply);
    } else {
      messages.removeAt(at);
    }
  } else if (reply) {
    // The entry is already gone, for instance after a fetch replaced the list, so the reply is
    // matched by its own id to avoid showing it twice.
    upsertConfirmed(*reply);
  }
}

// Entries already settled carry the server's id and no longer match. If the second of three files
// fails, the first stays in the list while the second and third go.
void ChatRoomController::dropOptimistic(const QList<qint64>& tempIds) {
  for (qint64 tempId : tempIds) {
    messages.removeIf([tempId](const TeamChatMessage& m) { return m.id == tempId; });
    pendingSendIds.removeIf([tempId](qint64 id) { return id == tempId; });
  }
}

QString ChatRoomController::sendErrorText(const std::exception& error) {
  const QString message = dataMessageOr(error, QString());
  return message.trimmed().isEmpty() ? translate(QStringLiteral("Please try again")) : message;
}

QCoro::Task<bool> ChatRoomController::sendMessage(QString text) {
  if (text.trimmed().isEmpty() || isSending.value() || chatId() <= 0) co_return false;
  QPointer<ChatRoomController> self(this);
  // Taken before the wait, so the reply can be told apart from one for a conversation opened
  // meanwhile.
  const quint64 ticket = conversation_.current();
  const qint64 id = chatId();
  isSending.set(true);
  const qint64 tempId = nowMs();
  const TeamChatMessage entry = optimistic(tempId, text, std::nullopt);
  messages.append(entry);
  if (ports_.syncOutgoing) ports_.syncOutgoing(entry);
  pendingSendIds.append(tempId);
  bool sent = false;
  try {
    const std::optional<TeamChatMessage> reply = co_await InAppChatService::instance().sendMessage(text, id);
    // With the controller gone, only locals may be used; the result still tells the caller whether
    // the message went.
    if (!self) co_return reply.has_value();
    if (conversation_.isCurrent(ticket)) settle(tempId, reply);
    else if (reply && ports_.syncOutgoing) ports_.syncOutgoing(*reply);
    // No reply counts as not sent even without an exception: settle has removed the entry, and no
    // toast is shown.
    sent = reply.has_value();
  } catch (const std::exception& error) {
    if (!self) co_return false;
    showSendFailure(sendErrorText(error));
    if (conversation_.isCurrent(ticket)) dropOptimistic({tempId});
  }
  // After a switch the flag may already belong to a send in the new conversation, so a stale send
  // leaves it alone.
  if (conversation_.isCurrent(ticket)) isSending.set(false);
  co_return sent;
}

QCoro::Task<bool> ChatRoomController::sendMessageWithAttachments(QString text, QList<ChatAttachmentModel> attachments) {
  text = text.trimmed();
  if ((text.isEmpty() && attachments.isEmpty()) || isSending.value() || chatId() <= 0) co_return false;
  if (attachments.isEmpty()) co_return co_await sendMessage(text);
  QPointer<ChatRoomController> self(this);
  const quint64 ticket = conversation_.current();
  // Fixed for the whole batch: chatId() may name another chat once the first upload has been
  // awaited.
  const qint64 id = chatId();
  isSending.set(true);
  QList<qint64> tempIds;
  QStringList bodies;
  // One reading of the clock: the entries' ids follow each other even when a millisecond passes meanwhile.
  const qint64 firstTempId = nowMs();
  // Each file becomes a message of its own and the text goes with the first. Two files with the
  // text "Hi" at clock reading 1000 give ids 1000 and 1001, with bodies "Hi" and empty.
  for (int n = 0; n < attachments.size(); ++n) {
    const ChatAttachmentModel& a = attachments[n];
    const qint64 tempId = firstTempId + n;
    const QString body = n == 0 ? text : QString();
    const Json metadata = {{"attachments", Json::array({{{"name", a.name.toStdString()},
                                                         {"type", a.mimeType.toStdString()},
                                                         {"path", a.path.toStdString()}}})}};
    messages.append(optimistic(tempId, body, metadata));
    pendingSendIds.append(tempId);
    tempIds.append(tempId);
    bodies.append(body);
  }
  if (ports_.syncOutgoing) ports_.syncOutgoing(messages.value().last());
  bool sent = true;
  QList<ChatAttachmentModel> delivered;
  for (int n = 0; n < attachments.size(); ++n) {
    // The room left this conversation: what is not sent yet stays unsent.
    if (!conversation_.isCurrent(ticket)) {
      sent = false;
      break;
    }
    try {
      const std::optional<TeamChatMessage> reply =
          co_await InAppChatService::instance().sendMessageWithSingleAttachment(attachments[n], bodies[n], id);
      if (!self) co_return false;
      if (conversation_.isCurrent(ticket)) settle(tempIds[n], reply);
      else if (reply && ports_.syncOutgoing) ports_.syncOutgoing(*reply);
      // A missing reply marks the batch as incomplete but the remaining files are still tried; an
      // exception ends the loop.
      if (reply) delivered << attachments[n];
      else sent = false;
    } catch (const std::exception& error) {
      if (!self) co_return false;
      showSendFailure(sendErrorText(error));
      if (conversation_.isCurrent(ticket)) dropOptimistic(tempIds);
      sent = false;
      break;
    }
  }
  // The text counts as delivered only if the first file went, since it travelled with that one.
  // When the first file gets no reply but the second does, the second leaves the draft and the
  // text stays.
  if (conversation_.isCurrent(ticket)) {
    isSending.set(false);
    // The composer keeps a failed send's draft: without what already went, or sending again repeats it.
    if (auto* composer = qobject_cast<ChatField*>(composer_.data()); composer && !sent && !delivered.isEmpty())
      composer->dropDelivered(delivered, !text.isEmpty() && delivered.first().path == attachments.first().path);
  }
  co_return sent;
}

void ChatRoomController::dialCall() {
  const std::optional<QString> extension = otherParticipantExtension();
  if (isGroupChat() || !extension || !ports_.dialNumber) return;
  ports_.dialNumber(*extension);
}

void ChatRoomController::openSearch() {
  isSearching.set(true);
  // The search may be closed again within the delay, and then the focus is not requested.
  singleShot(kSearchFocusDelayMs, this, [this] {
    if (isSearching.value()) Q_EMIT searchFocusRequested();
  });
}

void ChatRoomController::closeSearch() {
  searchQuery.set(QString());
  isSearching.set(false);
}

void ChatRoomController::onConversationVisible() {
  // A closed room's page, still drawn until it is deleted, does not make its chat the open one again.
  if (closed_) return;
  // Remembered even without a conversation, so that a chat shown later in the embedded room is
  // marked read.
  visible_ = true;
  if (chatId() <= 0) return;
  ChatNotificationService::instance().setCurrentOpenChat(currentUserId(), chatId(), kTeamChat);
  scheduleReadSync();
  markOpenThreadRead();
}

void ChatRoomController::onConversationHidden() {
  // Also stops a read sync already scheduled, which tests this flag when it runs.
  visible_ = false;
  if (chatId() > 0) ChatNotificationService::instance().clearCurrentOpenChatIf(currentUserId(), chatId(), kTeamChat);
}

void ChatRoomController::onTeamChatEvent(qint64 accountUserId, const std::optional<TeamChatMessage>& message) {
  if (accountUserId != currentUserId()) return;
  if (message && message->chatId == chatId()) {
    // Applied even while the room is hidden; only the marking as read depends on visibility.
    SmsConversationSync::applyIncomingToTeamChatMessageRoom(currentUserId(), *message, messages, pendingSendIds);
    if (visible_) {
      scheduleReadSync();
      markOpenThreadRead();
    }
    return;
  }
  // Reached by an event for another chat or one without a message; a visible room then reloads its
  // own chat.
  if (visible_) startFetch();
}

void ChatRoomController::markOpenThreadRead() {
  if (chatId() > 0) ChatReadApi::schedule(kTeamChat, chatId());
}

void ChatRoomController::scheduleReadSync() {
  // After the frame that shows the room, so the lists change under a room already drawn.
  singleShot(0, this, [this] {
    // Tested when the timer fires, not when it was set: the room may have been hidden or switched
    // since, and the chat marked is the one current then.
    if (!visible_ || chatId() <= 0 || !ports_.markReadInLists) return;
    ports_.markReadInLists(chatId(), currentUserId());
  });
}

}  // namespace tolvane

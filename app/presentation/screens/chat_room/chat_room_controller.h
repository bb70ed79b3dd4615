#pragma once

// One open team chat: its messages oldest first, kept current from the realtime socket, searched, and
// added to by text and file sends that show at once and are replaced by the server's copy. The embedded
// room switches conversation in place; every reply that comes back for the conversation it left is dropped.

#include "core/clock.h"
#include "core/observable.h"
#include "models/chat_attachment_model.h"
#include "presentation/screens/conversations/chat_room_arguments.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace tolvane {

class ChatField;
class SocketManager;

// What the room reaches outside the messaging services; `program()` is the running program's.
struct ChatRoomPorts {
  // A message the user sent, for the other conversation lists (the chats tab, home, the dialer's recent
  // activity).
  std::function<void(const TeamChatMessage&)> syncOutgoing;
  // The other lists show the chat read for the user.
  std::function<void(qint64 chatId, qint64 userId)> markReadInLists;
  std::function<void(const QString& extension)> dialNumber;
  static ChatRoomPorts program();
};

class ChatRoomController : public QObject {
  Q_OBJECT
 public:
  ChatRoomController(ChatRoomArguments arguments, SocketManager& sockets, ChatRoomPorts ports = ChatRoomPorts::program(),
                     QObject* parent = nullptr);
  ~ChatRoomController() override;

  Observable<TeamChatModel> chat;
  ObservableList<TeamChatMessage> messages;
  Observable<bool> isLoading{false};
  Observable<bool> isSending{false};
  ObservableList<qint64> pendingSendIds;
  Observable<bool> isSearching{false};
  Observable<QString> searchQuery;
  ObservableMap<qint64, QString> userNames;

  const ChatRoomArguments& arguments() const { return arguments_; }
  qint64 chatId() const { return arguments_.chat.id; }
  qint64 currentUserId() const { return arguments_.currentUserId; }
  bool isConversationVisible() const { return visible_; }

  bool isGroupChat() const { return chat.value().isGroup; }
  QString chatDisplayName() const { return chat.value().conversationTitle(currentUserId()); }
  bool isMyMessage(const TeamChatMessage& message) const { return message.senderId == currentUserId(); }
  std::optional<QString> senderName(std::optional<qint64> senderId) const;
  bool hasActiveSearch() const { return isSearching.value() && !searchQuery.value().trimmed().isEmpty(); }
  QList<ChatParticipant> otherParticipants() const;
  QString participantsNamesString() const;
  std::optional<QString> otherParticipantExtension() const;
  bool canMakeCall() const { return !isGroupChat() && otherParticipantExtension().has_value(); }
  QList<TeamChatMessage> visibleMessages() const;

  // The composer the room clears when it switches conversation.
  void setComposer(ChatField* composer);

  // Shows another conversation (the embedded room); the same one only refreshes.
  QCoro::Task<> showChat(ChatRoomArguments next);
  // Reloads the chat and its messages; a fetch already running for this chat is the one. A failure leaves
  // the room as it was and reaches the caller.
  QCoro::Task<> fetchChatDetails();
  // The same for callers that do not wait (opening, socket events, the retry of the empty room).
  void startFetch();
  // True when every part was sent: the composer keeps its draft otherwise.
  QCoro::Task<bool> sendMessage(QString text);
  QCoro::Task<bool> sendMessageWithAttachments(QString text, QList<ChatAttachmentModel> attachments);
  void dialCall();
  void openSearch();
  void closeSearch();
  void onSearchChanged(const QString& text) { searchQuery.set(text); }
  void onConversationVisible();
  void onConversationHidden();
  // The route closed: no more socket events, and the chat is no longer the open one. The page may still be
  // drawn (and receive input) until it is deleted; it keeps this object until then.
  void close();

  // Every socket event of every signed-in account reaches this.
  void onTeamChatEvent(qint64 accountUserId, const std::optional<TeamChatMessage>& message);

  static QString sendErrorText(const std::exception& error);

 Q_SIGNALS:
  // The search field takes the keyboard focus (300 ms after the search opened).
  void searchFocusRequested();

 private:
  void fillFrom(const TeamChatModel& source);
  void buildUserNameMap();
  void scheduleReadSync();
  void markOpenThreadRead();
  void upsertConfirmed(const TeamChatMessage& reply);
  // After a reply: the optimistic entry `tempId` becomes the reply, or goes when there is none.
  void settle(qint64 tempId, const std::optional<TeamChatMessage>& reply);
  void dropOptimistic(const QList<qint64>& tempIds);
  TeamChatMessage optimistic(qint64 tempId, const QString& body, std::optional<Json> metadata) const;
  qint64 nowMs() const;

  ChatRoomArguments arguments_;
  SocketManager& sockets_;
  ChatRoomPorts ports_;
  QPointer<QObject> composer_;  // a ChatField
  bool visible_ = false;
  bool closed_ = false;
  // Bumped by every change of conversation: replies for the one left are dropped.
  Generation conversation_;
  quint64 loadingFor_ = 0;
};

}  // namespace tolvane

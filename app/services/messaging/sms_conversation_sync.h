#pragma once

// The one set of rules by which a single chat message changes what the user sees: conversation lists
// (immutable: every operation returns a new list, or none when it did not apply) and the message list of an
// open conversation (observable, changed in place). The inbox, the home tabs, the dialer, the chat room and a
// contact's SMS thread all apply messages through these, so they count unread messages alike.

#include "core/observable.h"
#include "models/sms_message_model.h"
#include "models/sms_model.h"
#include "models/team_chat_model.h"

#include <optional>

namespace tolvane {

class SmsConversationSync {
 public:
  using UserId = std::optional<qint64>;

  // The message of a realtime "sms.incoming" / "team-chat.incoming" payload: the first of "message",
  // "chat_message", "sms_message", "data" that holds an object (its chat id and id completed from the root
  // when missing), else the root itself; none when the message names no conversation. May throw on values
  // of unexpected types (the socket manager catches).
  static std::optional<TeamChatMessage> parseIncomingFromSocket(const Json& payload);

  // The SMS-thread form of a message; created now when the message has no time.
  static SmsMessageModel messageFromSocket(const TeamChatMessage& message);

  // The conversation moved to the top with the message as its last one and the user's unread count
  // updated; none when the message has no chat id or the conversation is not in the list.
  static std::optional<QList<TeamChatModel>> applyIncomingToTeamChatList(UserId userId, bool isOpen,
                                                                          const QList<TeamChatModel>& list,
                                                                          const TeamChatMessage& message);
  static std::optional<QList<SmsModel>> applyIncomingToConversationList(UserId userId, bool isOpen,
                                                                        const QList<SmsModel>& list,
                                                                        const TeamChatMessage& message);

  // A fetched page merged with this device's read marks and with what the list already showed; same
  // length and order as `fetched`. `previous` is the list shown before the refresh (none for later pages).
  static QList<TeamChatModel> mergeTeamChatsWithLocalReadState(UserId userId, const QList<TeamChatModel>& fetched,
                                                               const QList<TeamChatModel>* previous);
  static QList<SmsModel> mergeSmsWithLocalReadState(UserId userId, const QList<SmsModel>& fetched,
                                                    const QList<SmsModel>* previous);

  // The conversation's count for the user set to 0 in place; none when it is not in the list.
  static std::optional<QList<SmsModel>> zeroUnreadForChat(qint64 chatId, const QList<SmsModel>& list, UserId userId);
  static std::optional<QList<TeamChatModel>> zeroUnreadForTeamChat(qint64 chatId, const QList<TeamChatModel>& list,
                                                                   UserId userId);

  // Open conversations; true when the room changed. The caller checks that the message is for this room.
  static bool applyIncomingToMessageRoom(UserId userId, const TeamChatMessage& message,
                                         ObservableList<SmsMessageModel>& room);
  static bool applyIncomingToTeamChatMessageRoom(UserId userId, const TeamChatMessage& message,
                                                 ObservableList<TeamChatMessage>& room,
                                                 ObservableList<qint64>& pendingSendIds);

  // First occurrence of an id wins; messages without id are all kept.
  static QList<TeamChatMessage> dedupeTeamChatMessagesById(const QList<TeamChatMessage>& messages);

  // Whether `incoming` is the message already shown as the conversation's last one (same id; or, without
  // ids, the same non-blank body at most 15 s apart or without a time).
  static bool alreadyApplied(const std::optional<TeamChatMessage>& last, const TeamChatMessage& incoming);
};

}  // namespace tolvane

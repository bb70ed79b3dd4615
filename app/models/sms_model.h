#pragma once

// An SMS/MMS conversation with one outside number.

#include "models/team_chat_model.h"

namespace tolvane {

struct SmsModel {
  qint64 id = 0;
  std::optional<DateTime> lastMessageAt;
  std::optional<TeamChatMessage> lastMessage;
  QList<ChatParticipant> chatParticipants;

  // Fails on an "id" that is not an integer, a non-text "last_message_at", a non-object "last_message" and
  // participants that are not objects.
  static SmsModel fromJson(const Json& json);
  bool operator==(const SmsModel&) const = default;

  using Changes = TeamChatModel::Changes;
  SmsModel copyWith(const Changes& changes) const;

  qint64 userUnreadCount(std::optional<qint64> activeUserId) const;
  // Of the first participant whose type is exactly "contact"; empty without one.
  QString contactPhoneNumber() const;
  QString contactName() const;
};

}  // namespace tolvane

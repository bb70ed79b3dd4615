#pragma once

// When a conversation last moved, for the records that have a last message (SMS, team chat, fax).

#include "models/date_time.h"

#include <optional>

namespace tolvane {

// The last-message time, else the last message's own time.
template <typename Conversation>
std::optional<DateTime> lastActivityOf(const Conversation& c) {
  if (c.lastMessageAt) return c.lastMessageAt;
  if (c.lastMessage && c.lastMessage->createdAt) return c.lastMessage->createdAt;
  return std::nullopt;
}

// Whether the list already shows a message that a freshly fetched copy of the conversation does not have
// (one that arrived live after the request left). Only then may the list's higher unread count stand
// against the server's; otherwise messages read on another device would stay unread here.
template <typename Conversation>
bool showsNewerMessage(const Conversation& shown, const Conversation& fetched) {
  const auto shownAt = lastActivityOf(shown);
  if (!shownAt) return false;
  const auto fetchedAt = lastActivityOf(fetched);
  return !fetchedAt || shownAt->isAfter(*fetchedAt);
}

}  // namespace tolvane

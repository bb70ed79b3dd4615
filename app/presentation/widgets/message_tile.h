#pragma once

// One conversation row of the team-chat, SMS and fax lists: the initials avatar, the title with the unread
// count as a green badge, the last message's preview and time (white while unread) and an optional grey
// caption, on a hoverable card that takes its place in the stack of rows.

#include "presentation/widgets/hover_list_card.h"

#include <functional>

namespace tolvane {

class MessageTile : public HoverListCard {
  Q_OBJECT
 public:
  struct Content {
    QString title;
    QString subtitle;
    QString time;
    int unreadCount = 0;
    bool isGroup = false;
    QString caption;
    HoverListCardPosition position = HoverListCardPosition::standalone;
    bool compact = false;
    bool operator==(const Content&) const = default;
  };
  MessageTile(Content content, std::function<void()> onTap, QWidget* parent = nullptr);
  const Content& content() const { return content_; }
  // The same tile with other content (the tap stays): a new place in the stack only reshapes the card.
  void setContent(Content content);

 private:
  Content content_;
  std::function<void()> onTap_;
};

}  // namespace tolvane

#pragma once

// One conversation row: title, last-message preview and time, and the unread count as a green badge
// (preview and time turn white while there is one).

#include <QWidget>

#include <functional>

namespace tolvane {

class MessageTile : public QWidget {
  Q_OBJECT
 public:
  struct Content {
    QString title;
    QString subtitle;
    QString time;
    int unreadCount = 0;
  };
  MessageTile(Content content, std::function<void()> onTap, QWidget* parent = nullptr);
  const Content& content() const { return content_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Content content_;
  std::function<void()> onTap_;
};

}  // namespace tolvane

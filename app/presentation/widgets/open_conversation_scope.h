#pragma once

// Wraps the content of a conversation screen (team-chat room, SMS thread, fax thread) and makes its
// conversation the open one while the content is shown: it clears the conversation's tray notifications,
// and when the application comes back to the foreground with this conversation still open it clears them
// again and sends the read receipt. Released when the scope is destroyed or shows another conversation;
// the release clears the open conversation only while it is still this scope's.

#include <QWidget>

#include <functional>
#include <optional>

namespace tolvane {

class OpenConversationScope : public QWidget {
  Q_OBJECT
 public:
  struct Conversation {
    std::optional<qint64> accountUserId;
    std::optional<qint64> chatId;
    QString conversationType;  // "sms", "team_chat" or "fax"
    bool operator==(const Conversation&) const = default;
  };

  OpenConversationScope(Conversation conversation, QWidget* content, std::function<void()> onVisible = {},
                        std::function<void()> onHidden = {}, QWidget* parent = nullptr);
  ~OpenConversationScope() override;

  // Another account, chat or type: the old conversation is released and, once shown, the new one bound.
  void setConversation(Conversation conversation);
  const Conversation& conversation() const { return conversation_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void bind();
  void release();
  void onApplicationStateChanged(Qt::ApplicationState state);

  Conversation conversation_;
  std::function<void()> onVisible_;
  std::function<void()> onHidden_;
  bool shownOnce_ = false;
  Qt::ApplicationState lastState_ = Qt::ApplicationActive;
};

}  // namespace tolvane

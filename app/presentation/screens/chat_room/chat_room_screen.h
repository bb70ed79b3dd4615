#pragma once

// The page of one team chat: the header (avatar, name, the members of a group or a colleague's extension,
// call and search), the messages as bubbles with the newest at the bottom and older ones shown as the list
// is scrolled up, and the composer under them; files dropped anywhere on the page join the composer. Message
// text is shown as plain text with its links made clickable. Escape closes an open search first.

#include <QWidget>

#include <optional>

#include "models/team_chat_model.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tolvane {

class ChatField;
class ChatRoomController;
class LinkPreviewService;
class MessageBubble;

class ChatRoomScreen : public QWidget {
  Q_OBJECT
 public:
  // Bubbles added to the top of the list each time it is scrolled to its top.
  static constexpr int kPageSize = 50;

  ChatRoomScreen(ChatRoomController& controller, LinkPreviewService* previews = nullptr, QWidget* parent = nullptr);

  ChatRoomController& controller() const { return controller_; }
  ChatField* composer() const { return composer_; }
  QLineEdit* searchField() const { return searchField_; }
  QScrollArea* messageScroll() const { return scroll_; }
  QWidget* dropHint() const { return dropHint_; }
  // The bubbles on screen, oldest first.
  QList<QWidget*> bubbles() const;
  int shownCount() const { return static_cast<int>(shown_.size()); }
  // The view's current state: "loading", "empty", "noResults" or "messages".
  QString areaState() const { return state_; }
  void back();
  // Shows more of the older messages, as scrolling to the top does.
  void showOlder();
  void setDropHintVisible(bool visible);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildHeader();
  void renderTitle();
  void renderSearchMode();
  void renderArea();
  void renderMessages();
  void onScrolled(int value);

  // What one bubble is drawn from: a bubble is made again only when this changes.
  struct Shown {
    TeamChatMessage message;
    bool pending = false;
    bool highlighted = false;
    bool group = false;
    std::optional<QString> senderName;
    bool operator==(const Shown&) const = default;
  };
  Shown describe(const TeamChatMessage& message) const;
  // The search the bubbles are filtered by, empty without one.
  QString activeQuery() const;
  MessageBubble* bubbleFor(const Shown& shown);
  // Where the bubbles start among `visible`: at the oldest one on screen while the same list is shown, else
  // as many from the newest as are on screen (a page at least).
  qsizetype windowStart(const QList<TeamChatMessage>& visible) const;
  // Makes the bubbles `visible` from `first` on, keeping those that show what they showed.
  void showFrom(const QList<TeamChatMessage>& visible, qsizetype first);
  void replaceList();

  ChatRoomController& controller_;
  LinkPreviewService* previews_;
  QWidget* titleBox_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  QStackedWidget* area_ = nullptr;
  QWidget* placeholder_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QWidget* composerBox_ = nullptr;
  ChatField* composer_ = nullptr;
  QWidget* dropHint_ = nullptr;
  QString state_;
  // One for each bubble, oldest first; the list's layout holds its stretch and then the bubbles.
  QList<Shown> shown_;
  qint64 shownChat_ = 0;
  QString shownQuery_;
  bool pinnedToBottom_ = true;
  int keepFromBottom_ = -1;
};

// The route's page: the room inside the open-conversation scope that marks it open while shown.
QWidget* buildChatRoomPage(ChatRoomController& controller);

}  // namespace tolvane

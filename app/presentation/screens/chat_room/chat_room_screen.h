#pragma once

// The page of one team chat: the header (avatar, name, the members of a group or a colleague's extension,
// call and search), the messages as bubbles with the newest at the bottom and older ones shown as the list
// is scrolled up, and the composer under them; files dropped anywhere on the page join the composer. Message
// text is shown as plain text with its links made clickable. Escape closes an open search first.

#include <QWidget>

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
  int shownCount() const { return shown_; }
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
  void renderMessages(bool keepOffset);
  void onScrolled(int value);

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
  int shown_ = kPageSize;
  bool pinnedToBottom_ = true;
  int keepFromBottom_ = -1;
};

// The route's page: the room inside the open-conversation scope that marks it open while shown.
QWidget* buildChatRoomPage(ChatRoomController& controller);

}  // namespace tolvane

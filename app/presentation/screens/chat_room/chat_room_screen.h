#pragma once

// The page of one team chat: the header (avatar, name, the members of a group or a colleague's extension,
// call and search), the messages as bubbles with the newest at the bottom and older ones shown as the list
// is scrolled up, and the composer under them; files dropped anywhere under the header join the composer. Message
// text is shown as plain text with its links made clickable. Escape closes an open search first.

#include <QWidget>

#include <functional>

#include "presentation/screens/chat_room/message_window.h"

class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace tolvane {

class ChatAttachmentDropZone;
class ChatField;
class ChatRoomController;
class LinkPreviewService;

class ChatRoomScreen : public QWidget {
  Q_OBJECT
 public:
  ChatRoomScreen(ChatRoomController& controller, LinkPreviewService* previews = nullptr, QWidget* parent = nullptr);

  ChatRoomController& controller() const { return controller_; }
  ChatField* composer() const { return composer_; }
  QLineEdit* searchField() const { return searchField_; }
  MessageWindow* messageScroll() const { return list_; }
  ChatAttachmentDropZone* dropZone() const { return dropZone_; }
  // The bubbles alive, oldest first: those on screen and a bounded number around them.
  QList<QWidget*> bubbles() const;
  int shownCount() const;
  // The view's current state: "loading", "empty", "noResults" or "messages".
  QString areaState() const { return state_; }
  // Escape and the back button: an open search closes first; then the embedded room closes its pane (there is
  // no page of its own to pop), and the route's page goes back.
  void back();
  // The room in the shell's tab body (the dialer's embedded chat), counted as such while `isEmbedded` holds.
  void setEmbedded(std::function<bool()> isEmbedded, std::function<void()> closeEmbedded);
  bool isEmbedded() const { return isEmbedded_ && isEmbedded_(); }
  // Shows the page above the bubbles alive, as scrolling to the top does.
  void showOlder();

 private:
  QWidget* buildHeader();
  void renderTitle();
  void renderSearchMode();
  void renderArea();

  ChatRoomController& controller_;
  LinkPreviewService* previews_;
  QWidget* titleBox_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  QStackedWidget* area_ = nullptr;
  QWidget* placeholder_ = nullptr;
  MessageWindow* list_ = nullptr;
  QWidget* composerBox_ = nullptr;
  ChatField* composer_ = nullptr;
  ChatAttachmentDropZone* dropZone_ = nullptr;
  QString state_;
  std::function<bool()> isEmbedded_;
  std::function<void()> closeEmbedded_;
};

// The route's page and the embedded pane's: the room inside the open-conversation scope that marks its chat
// open while shown and follows the room from chat to chat. `screen`, when given, receives the room itself.
QWidget* buildChatRoomPage(ChatRoomController& controller, ChatRoomScreen** screen = nullptr);

}  // namespace tolvane

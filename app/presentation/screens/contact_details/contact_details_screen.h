#pragma once

// One contact's page: the header with the contact's name (or the message search), the day-grouped
// timeline of calls, voicemails and texts with the newest at the bottom, the SMS composer (or the banner
// telling why sending is blocked) and the sidebar: from 780 pixels wide beside the feed, below that in an
// end drawer that the header's menu opens.

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tolvane {

class ChatAttachmentDropZone;
class ChatField;
class ContactDetailsController;
class OpenConversationScope;
class ContactEndDrawer;
class ContactFeedView;
class ContactSidebarState;

class ContactDetailsScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideLayoutWidth = 780;

  // Owns the controller: the page's controller lives as long as the page.
  explicit ContactDetailsScreen(std::unique_ptr<ContactDetailsController> controller, QWidget* parent = nullptr);
  ~ContactDetailsScreen() override;

  ContactDetailsController& controller() const { return *controller_; }
  // The contact's sidebar over `state` (owned by the page): `make` builds its view for the panel beside the
  // feed (false) or for the end drawer (true). Each layout holds only its own form; until a sidebar is
  // given, the wide layout shows an empty panel and the narrow one has no drawer.
  void setSidebar(ContactSidebarState* state, std::function<QWidget*(bool drawer)> make);
  QWidget* sidebarSlot() const { return sidebarSlot_; }
  ContactEndDrawer* sidebarDrawer() const { return drawer_; }
  bool isWideLayout() const { return width() >= kWideLayoutWidth; }

  QLabel* title() const { return title_; }
  QLineEdit* searchField() const { return searchField_; }
  QToolButton* searchButton() const { return searchButton_; }
  // The narrow layout's menu (the sidebar's entry).
  QToolButton* menuButton() const { return menuButton_; }
  // The wide header's edit button (shown only with the right to save or change the contact).
  QToolButton* editButton() const { return editButton_; }
  // Opens the contact sheet: editing a saved contact, or prefilled to save an unsaved number.
  void showEditContactSheet();
  // The page in the shell's tab body (the dialer's embedded profile) goes back by closing that pane;
  // `isEmbedded` holds while the dialer still shows this page's contact there.
  void setEmbedded(std::function<bool()> isEmbedded, std::function<void()> closeEmbedded);
  bool isEmbedded() const { return isEmbedded_ && isEmbedded_(); }
  QWidget* feed() const;
  QScrollArea* feedScroll() const;
  ChatAttachmentDropZone* dropZone() const { return dropZone_; }
  OpenConversationScope* conversationScope() const { return scope_; }
  // Feed rows made so far (day separators included) and all the feed has.
  int madeRows() const;
  int feedRowCount() const;
  bool hasOlderRows() const;
  // Makes the next older rows above those made, keeping the reading position.
  void showOlderRows();
  // Rows made at a time: the newest when the feed opens, then the next older ones.
  static constexpr int kFeedPage = 40;
  ChatField* composer() const { return composer_; }
  QLabel* blockedBanner() const { return banner_; }
  void back();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refreshHeader();
  void refreshComposer();
  void placeSidebar();

  std::unique_ptr<ContactDetailsController> controller_;
  QLabel* title_;
  QLabel* subtitle_;
  QLineEdit* searchField_;
  QToolButton* searchButton_;
  QToolButton* callButton_;
  QToolButton* menuButton_;
  QToolButton* editButton_;
  QToolButton* backButton_;
  std::function<bool()> isEmbedded_;
  std::function<void()> closeEmbedded_;
  ContactFeedView* feedView_;
  OpenConversationScope* scope_;
  ChatAttachmentDropZone* dropZone_;
  ChatField* composer_;
  QLabel* banner_;
  QWidget* sidebarSlot_;
  QVBoxLayout* sidebarLayout_;
  ContactEndDrawer* drawer_;
  ContactSidebarState* sidebarState_ = nullptr;
  std::function<QWidget*(bool drawer)> makeSidebar_;
  // Which form the sidebar was last built in: none yet, panel (wide) or drawer (narrow).
  std::optional<bool> sidebarInDrawer_;
  bool readied_ = false;
};

}  // namespace tolvane

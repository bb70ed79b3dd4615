#pragma once

// One contact's page: the header with the contact's name (or the message search), the day-grouped
// timeline of calls, voicemails and texts with the newest at the bottom, the SMS composer (or the banner
// telling why sending is blocked) and, from 780 pixels wide, the sidebar beside the feed.

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tolvane {

class ChatField;
class ContactDetailsController;
struct ContactFeedRow;

class ContactDetailsScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideLayoutWidth = 780;

  // Owns the controller: the page's controller lives as long as the page.
  explicit ContactDetailsScreen(std::unique_ptr<ContactDetailsController> controller, QWidget* parent = nullptr);
  ~ContactDetailsScreen() override;

  ContactDetailsController& controller() const { return *controller_; }
  // Where the contact's sidebar goes: an empty panel until one is put in.
  void setSidebar(QWidget* sidebar);
  QWidget* sidebarSlot() const { return sidebarSlot_; }
  bool isWideLayout() const { return width() >= kWideLayoutWidth; }

  QLabel* title() const { return title_; }
  QLineEdit* searchField() const { return searchField_; }
  QToolButton* searchButton() const { return searchButton_; }
  QWidget* feed() const { return feed_; }
  ChatField* composer() const { return composer_; }
  QLabel* blockedBanner() const { return banner_; }
  void back();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuildFeed();
  void refreshHeader();
  void refreshComposer();
  QWidget* buildRow(const ContactFeedRow& row);

  std::unique_ptr<ContactDetailsController> controller_;
  QLabel* title_;
  QLabel* subtitle_;
  QLineEdit* searchField_;
  QToolButton* searchButton_;
  QToolButton* callButton_;
  QScrollArea* scroll_;
  QWidget* feed_;
  QVBoxLayout* feedLayout_;
  ChatField* composer_;
  QLabel* banner_;
  QWidget* sidebarSlot_;
  QVBoxLayout* sidebarLayout_;
  bool readied_ = false;
};

}  // namespace tolvane

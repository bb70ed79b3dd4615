#pragma once

// The page behind the chats and the messages tabs, over the one inbox controller. Both show the shell's app
// bar (its search narrows the rows without a reload) and a floating button that starts a conversation. The
// chats section lists the user's team chats with their unread counts; the messages section shows the chosen
// line, the sending-blocked banner and the line's SMS conversations, newest first, loading further pages as
// the list is scrolled to its end. Opening an SMS row shows the conversation's page, which keeps the
// conversation open (and so read) while it is shown.

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tolvane {

class AppActionButton;
class InboxController;
class MessageTile;
class NavAppbar;
class SmsSenderIneligibleBanner;
class Tween;
struct SmsModel;

enum class InboxSection { chats, messages };

class InboxScreen : public QWidget {
  Q_OBJECT
 public:
  InboxScreen(InboxController& controller, InboxSection section, std::function<void()> openDrawer,
              QWidget* parent = nullptr);
  // The messages section.
  InboxScreen(InboxController& controller, std::function<void()> openDrawer, QWidget* parent = nullptr);

  InboxSection section() const { return section_; }
  NavAppbar* appBar() const { return appBar_; }
  AppActionButton* actionButton() const { return fab_; }
  // For tests and the screenshot tour: the SMS rows in list order and whether each is shown.
  QList<QWidget*> rows() const { return rows_; }
  QWidget* emptyState() const { return empty_; }
  // Null while no line is chosen.
  QWidget* lineSelector() const { return lineField_; }
  SmsSenderIneligibleBanner* banner() const { return banner_; }
  // The chats section's rows in list order, and those the search leaves open.
  QList<MessageTile*> chatRows() const;
  QList<MessageTile*> shownChatRows() const;
  bool showsPlaceholder() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct ChatRow {
    QWidget* frame;
    MessageTile* tile;
    Tween* fold;
    QString title;
    QString preview;
  };

  QWidget* buildMessagesBody();
  QWidget* buildChatsBody();
  void buildActionButton();
  void placeActionButton();
  void rebuildRows();
  void rebuildChatRows();
  void renderChatState();
  void applySearch();
  void refreshHeader();
  void onScrolled(int value);

  InboxController& controller_;
  InboxSection section_;
  NavAppbar* appBar_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  AppActionButton* fab_ = nullptr;
  bool compact_ = false;
  // The messages section.
  QVBoxLayout* lineHost_ = nullptr;
  QWidget* lineField_ = nullptr;
  SmsSenderIneligibleBanner* banner_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* listArea_ = nullptr;
  QWidget* listHost_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QWidget* empty_ = nullptr;
  QLabel* status_ = nullptr;
  QList<QWidget*> rows_;
  bool prepared_ = false;
  // The chats section.
  QWidget* chatsPlaceholder_ = nullptr;
  QWidget* chatsEmpty_ = nullptr;
  QWidget* chatsSpinner_ = nullptr;
  QVBoxLayout* chatColumn_ = nullptr;
  QList<ChatRow> chatRows_;
};

}  // namespace tolvane

#pragma once

// The page behind the chats and the messages tabs, over the one inbox controller. Both show the shell's app
// bar (its search narrows the rows without a reload) and a floating button that starts a conversation. The
// chats section lists the user's team chats with their unread counts; the messages section shows the chosen
// line, the sending-blocked banner and the line's SMS conversations, newest first, loading further pages as
// the list is scrolled to its end. Opening an SMS row shows the conversation's page, which keeps the
// conversation open (and so read) while it is shown. The chats section's list is an InboxChatsPanel.

#include "presentation/screens/inbox/inbox_rows.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tolvane {

class AppActionButton;
class InboxChatsPanel;
class InboxController;
class NavAppbar;
class SmsSenderIneligibleBanner;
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
  QList<QWidget*> rows() const;
  QWidget* emptyState() const { return empty_; }
  // Null while no line is chosen.
  QWidget* lineSelector() const { return lineField_; }
  SmsSenderIneligibleBanner* banner() const { return banner_; }
  // The chats section's rows in list order, and those the search leaves open.
  QList<MessageTile*> chatRows() const;
  QList<MessageTile*> shownChatRows() const;
  bool showsPlaceholder() const;
  // The section's first page failed: the panel that says why, with its Refresh; null while none is shown.
  QWidget* failureState() const;
  // Why the last load of the section's list failed while its rows stay shown; empty when it did not.
  QString rowsFailure() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildMessagesBody();
  void buildActionButton();
  void placeActionButton();
  // A change of the SMS list: the rows of the conversations in `changed` brought up to date, rows of new
  // conversations made, rows of those gone dropped, and the rows put in list order. The whole list
  // replaced: every row made anew.
  void rebuildRows();
  void updateRows(const QSet<qint64>& changed);
  InboxRow makeSmsRow(const SmsModel& conversation, HoverListCardPosition position);
  MessageTile::Content smsContent(const SmsModel& conversation, HoverListCardPosition position) const;
  void showIfMatches(const InboxRow& row, const SmsModel& conversation);
  void renderListState();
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
  InboxFailurePanel failure_;
  QList<InboxRow> rows_;
  bool prepared_ = false;
  // The chats section.
  InboxChatsPanel* chatsPanel_ = nullptr;
};

}  // namespace tolvane

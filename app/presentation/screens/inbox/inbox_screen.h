#pragma once

// The page behind the chats and the messages tabs, over the one inbox controller. Both show the shell's app
// bar (its search narrows the rows without a reload) and a floating button that starts a conversation. The
// chats section lists the user's team chats with their unread counts; the messages section shows the chosen
// line, the sending-blocked banner and the line's SMS conversations, newest first, loading further pages as
// the list is scrolled to its end. Opening an SMS row shows the conversation's page, which keeps the
// conversation open (and so read) while it is shown.

#include "presentation/widgets/message_tile.h"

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
class InboxController;
class NavAppbar;
class SmsSenderIneligibleBanner;
class Tween;
struct SmsModel;
struct TeamChatModel;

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
  // One conversation's row, kept while its conversation stays listed.
  struct Row {
    qint64 id = 0;
    // What the list's layout holds: the tile itself, or (chats) the frame the search folds.
    QWidget* frame = nullptr;
    MessageTile* tile = nullptr;
    Tween* fold = nullptr;
    // What the search looks in: the title (SMS, as shown), or the lower-case title and preview (chats).
    QString title;
    QString preview;
  };

  QWidget* buildMessagesBody();
  QWidget* buildChatsBody();
  void buildActionButton();
  void placeActionButton();
  // A change of a list: the rows of the conversations in `changed` brought up to date, rows of new
  // conversations made, rows of those gone dropped, and the rows put in list order. The whole list
  // replaced: every row made anew.
  void rebuildRows();
  void updateRows(const QSet<qint64>& changed);
  void rebuildChatRows();
  void updateChatRows(const QSet<qint64>& changed);
  template <typename Item, typename Make, typename Refresh>
  static QList<Row> keepRows(const QList<Row>& shown, const QList<Item>& items, QBoxLayout* layout, Make make,
                             Refresh refresh);
  static void dropRows(QBoxLayout* layout, QList<Row>& rows);
  Row makeSmsRow(const SmsModel& conversation, HoverListCardPosition position);
  Row makeChatRow(const TeamChatModel& chat, HoverListCardPosition position);
  MessageTile::Content smsContent(const SmsModel& conversation, HoverListCardPosition position) const;
  MessageTile::Content chatContent(const TeamChatModel& chat, HoverListCardPosition position) const;
  // Where a list says why its first page failed: the panel is made again whenever the reason changes.
  struct FailurePanel {
    QBoxLayout* layout = nullptr;
    int index = 0;
    QWidget* panel = nullptr;
    QString reason;
  };
  // Shows the panel with `reason` (hides it when empty); `retry` asks for the first page again.
  void showFailure(FailurePanel& failure, const QString& reason, const std::function<void()>& retry);
  void showIfMatches(const Row& row, const SmsModel& conversation);
  void foldIfNotMatching(const Row& row, const QString& query);
  void renderListState();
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
  FailurePanel failure_;
  QList<Row> rows_;
  bool prepared_ = false;
  // The chats section.
  QWidget* chatsPlaceholder_ = nullptr;
  QWidget* chatsEmpty_ = nullptr;
  QWidget* chatsSpinner_ = nullptr;
  QLabel* chatsStatus_ = nullptr;
  FailurePanel chatsFailure_;
  QVBoxLayout* chatColumn_ = nullptr;
  QList<Row> chatRows_;
};

}  // namespace tolvane

#pragma once

// The messages tab: search, the chosen line, the sending-blocked banner and the SMS conversations of the
// line, newest first, loading further pages as the list is scrolled to its end. A search hides rows without
// reloading. Opening a row shows the conversation's page, which keeps the conversation open (and so read)
// while it is shown.

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tolvane {

class InboxController;
struct SmsModel;

class InboxScreen : public QWidget {
  Q_OBJECT
 public:
  InboxScreen(InboxController& controller, std::function<void()> openDrawer, QWidget* parent = nullptr);

  // For tests and the screenshot tour: the rows in list order and whether each is shown.
  QList<QWidget*> rows() const { return rows_; }
  bool isConversationPageShown() const;
  QWidget* emptyState() const { return empty_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildRows();
  void applySearch();
  void refreshHeader();
  void showConversation(const SmsModel& conversation);
  void closeConversation();
  void onScrolled(int value);

  InboxController& controller_;
  QStackedWidget* pages_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* line_ = nullptr;
  QLabel* banner_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* listHost_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QWidget* empty_ = nullptr;
  QLabel* status_ = nullptr;
  QList<QWidget*> rows_;
  QPointer<QWidget> conversationPage_;
  bool prepared_ = false;
};

}  // namespace tolvane

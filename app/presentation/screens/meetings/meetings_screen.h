#pragma once

// The meetings tab: the start, join, schedule and past-meetings actions, the join-by-link strip and the
// organisation's upcoming meetings with their copy, join and cancel buttons. It holds no state: it draws
// what MeetingsController holds and calls its operations.

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tolvane {

class MeetingsController;
class PrimaryButton;

class MeetingsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit MeetingsScreen(MeetingsController& controller, QWidget* parent = nullptr);

  QLineEdit* linkField() const { return link_; }

 private:
  void renderActions();
  void renderList();
  QWidget* meetingRow(int index);

  QPointer<MeetingsController> controller_;
  QWidget* actions_;
  QWidget* strip_;
  QLineEdit* link_;
  PrimaryButton* joinButton_;
  QVBoxLayout* list_;
  QScrollArea* scroll_;
};

}  // namespace tolvane

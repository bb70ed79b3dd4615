#pragma once

// The organisation's past meetings, one card each with its state, times, duration, host and recording; a
// search over the loaded meetings, the next page when the list is scrolled near its end, and the meeting's
// detail on a tap. All of it lives in MeetingsController.

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tolvane {

class MeetingsController;
struct ScheduledMeeting;

class PastMeetingsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PastMeetingsScreen(MeetingsController& controller, QWidget* parent = nullptr);

  QLineEdit* searchField() const { return search_; }
  QScrollArea* scrollArea() const { return scroll_; }

  // "@count matches", "@shown of @total" or "@count meetings".
  static QString statusText(const QString& query, int filtered, int loaded, qint64 total);

 private:
  void renderBar();
  void renderList();
  void onScrolled(int value);
  QWidget* card(const ScheduledMeeting& meeting);

  QPointer<MeetingsController> controller_;
  QStackedWidget* bar_;
  QLabel* subtitle_;
  QLineEdit* search_;
  QScrollArea* scroll_;
  QVBoxLayout* list_;
};

}  // namespace tolvane

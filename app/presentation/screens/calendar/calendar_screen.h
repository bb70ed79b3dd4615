#pragma once

// The calendar page: the month grid or the day view of the calendar controller, the app-bar actions that
// move between them, and the floating button that starts a new event. While the day view is open a back
// request returns to the month instead of leaving the page.

#include "models/calendar_event_model.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace tolvane {

class CalendarController;
class DayTimeline;
class MonthCalendar;

class CalendarScreen : public QWidget {
  Q_OBJECT
 public:
  explicit CalendarScreen(CalendarController* controller, QWidget* parent = nullptr);

  // The page of the route: the screen in the drawer's page frame with its actions and floating button.
  static QWidget* buildPage(CalendarController* controller);

  QWidget* actions() const { return actions_; }
  // Null without the right to create events.
  QWidget* floatingButton() const { return fab_; }
  MonthCalendar* monthCalendar() const { return month_; }
  DayTimeline* dayTimeline() const { return timeline_; }

  QCoro::Task<> createAt(QDate day, int hour);
  QCoro::Task<> editEvent(CalendarEventModel event);
  // A back request: closes the day view and answers true, or answers false in the month view.
  bool handleBack();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();
  void renderActions();
  QWidget* monthView();
  QWidget* dayView();

  CalendarController* controller_;
  QWidget* actions_;
  QWidget* fab_ = nullptr;
  QLabel* heading_;
  QWidget* content_;
  MonthCalendar* month_ = nullptr;
  DayTimeline* timeline_ = nullptr;
};

}  // namespace tolvane

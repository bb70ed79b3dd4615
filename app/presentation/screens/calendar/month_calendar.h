#pragma once

// The month grid of the calendar: weeks from Sunday, each day of the month with its first three events as
// chips and a count of the rest. Days of the neighbouring months stay blank. A quick horizontal swipe
// changes the month.

#include "models/calendar_event_model.h"

#include <QDate>
#include <QWidget>

#include <functional>

class QGridLayout;

namespace tolvane {

struct MonthCalendarInput {
  QDate month;
  QDate selectedDay;
  std::function<QList<CalendarEventModel>(const QDate&)> eventsOn;
  std::function<void(const QDate&)> onDayTap;
  std::function<void(const CalendarEventModel&)> onEventTap;
  std::function<void()> onPreviousMonth;
  std::function<void()> onNextMonth;
};

class MonthCalendar : public QWidget {
  Q_OBJECT
 public:
  explicit MonthCalendar(MonthCalendarInput input, QWidget* parent = nullptr);

  // The end of a horizontal swipe at `velocity` logical pixels per second (negative: towards the left).
  void endSwipe(double velocity);
  // The cell of `date`, null when the grid does not show it.
  QWidget* cellFor(const QDate& date) const;
  int cellCount() const { return cellCount_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* dayCell(const QDate& date);
  QWidget* eventChip(const CalendarEventModel& event, QWidget* parent);

  MonthCalendarInput input_;
  QGridLayout* grid_;
  int cellCount_ = 0;
  QPointF pressAt_;
  qint64 pressTime_ = 0;
};

}  // namespace tolvane

#pragma once

// One day of the calendar as 24 hour rows with the day's events as blocks, overlapping ones side by side.
// A tap on a row asks for a new event at that hour, a tap on a block opens the event; the timeline scrolls
// to the controller's target whenever its scroll request grows.

#include "presentation/screens/calendar/calendar_layout.h"

#include <QScrollArea>

#include <functional>
#include <optional>

namespace tolvane {

struct DayTimelineInput {
  QDate day;
  QList<CalendarEventModel> events;
  std::function<void(int hour)> onHourTap;
  std::function<void(const CalendarEventModel&)> onEventTap;
  std::optional<DateTime> scrollTarget;
  int scrollRequest = 0;
};

class DayTimeline : public QScrollArea {
  Q_OBJECT
 public:
  explicit DayTimeline(DayTimelineInput input, QWidget* parent = nullptr);

  // A rebuild with new inputs; scrolls when the request differs from the previous one.
  void setInput(DayTimelineInput input);
  const QList<calendar::PlacedEvent>& placed() const { return placed_; }
  QWidget* canvas() const { return widget(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend class DayTimelineCanvas;
  void scrollToTarget();

  DayTimelineInput input_;
  QList<calendar::PlacedEvent> placed_;
  bool shownOnce_ = false;
};

}  // namespace tolvane

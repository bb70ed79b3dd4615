// The calendar's two heavy views, offscreen, each beside a reference measured in the same run:
// - a month of 5,000 events: the grid's days, each cell's events (as the screen asks for them), the cells
//   laid out and the month drawn; the reference is the same month with no events;
// - a day of 200 overlapping events: their packing into columns beside a plain sort of the same events,
//   and the timeline laid out and drawn beside the same timeline with no events.
// "reference_ms" and "ratio" (the measured time over the reference's) are CPU time, like the CPU column.
//
//   build/default/bench/ui/ui_calendar_bench [--benchmark_filter=Month]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "bench/support/cpu_clock.h"
#include "presentation/screens/calendar/calendar_layout.h"
#include "presentation/screens/calendar/day_timeline.h"
#include "presentation/screens/calendar/month_calendar.h"

namespace {

using namespace tolvane;
using bench::cpuMs;

const QDate kMonth(2025, 3, 1);
constexpr int kMonthEvents = 5000;
constexpr int kDayEvents = 200;
const QSize kMonthSize(1068, 700);
const QSize kDaySize(1068, 700);

CalendarEventModel event(int i, const QDateTime& start, int minutes) {
  CalendarEventModel e;
  e.id = QString::number(1000 + i);
  e.type = static_cast<CalendarEventType>(i % 3);
  e.title = QStringLiteral("Event %1 with a title long enough to be cut").arg(i);
  e.eventStart = DateTime::fromQDateTime(start);
  e.eventEnd = e.eventStart.addSeconds(qint64(minutes) * 60);
  return e;
}

// Spread over the month's days and working hours, in no particular order.
QList<CalendarEventModel> monthOfEvents(int count) {
  QList<CalendarEventModel> events;
  events.reserve(count);
  for (int i = 0; i < count; ++i) {
    const QDate day = kMonth.addDays((i * 7) % kMonth.daysInMonth());
    const QTime at(8 + (i * 5) % 10, (i * 13) % 60);
    events << event(i, QDateTime(day, at), 15 + (i % 6) * 15);
  }
  return events;
}

// One day from 8:00 to 18:00, a new event every three minutes, each lasting one to two hours: every event
// overlaps dozens of others. Given latest first, so the packing has to order them.
QList<CalendarEventModel> dayOfOverlappingEvents(int count) {
  const QDate day = kMonth.addDays(11);
  QList<CalendarEventModel> events;
  events.reserve(count);
  for (int i = count - 1; i >= 0; --i)
    events << event(i, QDateTime(day, QTime(8, 0)).addSecs(qint64(i) * 180), 60 + (i * 17) % 61);
  return events;
}

// A shown window the views are laid out in, as on screen; each run builds the view, lays it out, draws it
// and deletes it.
class Host {
 public:
  explicit Host(QSize size) : frame_(size, QImage::Format_ARGB32_Premultiplied) {
    window_.setAttribute(Qt::WA_DontShowOnScreen);
    window_.resize(size);
    new QVBoxLayout(&window_);
    window_.layout()->setContentsMargins(0, 0, 0, 0);
    window_.show();
  }
  void run(const std::function<QWidget*(QWidget* parent)>& build, QWidget* (*drawn)(QWidget*) = nullptr) {
    QWidget* view = build(&window_);
    window_.layout()->addWidget(view);
    view->show();
    window_.layout()->activate();
    QWidget* target = drawn ? drawn(view) : view;
    if (target->size() != frame_.size()) frame_ = QImage(target->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame_);
    target->render(&painter);
    painter.end();
    benchmark::DoNotOptimize(frame_.bits());
    delete view;
  }

 private:
  QWidget window_;
  QImage frame_;
};

// The mean CPU time of `runs` calls of `work`, in milliseconds.
double meanMs(const std::function<void()>& work, int runs) {
  work();  // warm caches (fonts, glyphs, style sheets) as the measured loop has them
  const double start = cpuMs();
  for (int i = 0; i < runs; ++i) work();
  return (cpuMs() - start) / runs;
}

void reportRatio(benchmark::State& state, double measuredMs, double referenceMs) {
  state.counters["reference_ms"] = referenceMs;
  if (referenceMs > 0) state.counters["ratio"] = measuredMs / referenceMs;
}

QWidget* buildMonth(const QList<CalendarEventModel>& events, QWidget* parent) {
  return new MonthCalendar({.month = kMonth,
                            .selectedDay = kMonth.addDays(11),
                            .eventsOn = [&events](const QDate& day) { return calendar::eventsStartingOn(events, day); }},
                           parent);
}

void BM_MonthOf5000Events(benchmark::State& state) {
  const QList<CalendarEventModel> none;
  const QList<CalendarEventModel> events = monthOfEvents(kMonthEvents);
  Host host(kMonthSize);
  const double reference = meanMs([&] { host.run([&](QWidget* parent) { return buildMonth(none, parent); }); }, 10);
  const double start = cpuMs();
  for (auto _ : state) host.run([&](QWidget* parent) { return buildMonth(events, parent); });
  reportRatio(state, (cpuMs() - start) / double(state.iterations()), reference);
}
BENCHMARK(BM_MonthOf5000Events)->Unit(benchmark::kMillisecond);

void BM_PackDayOf200Overlapping(benchmark::State& state) {
  const QList<CalendarEventModel> events = dayOfOverlappingEvents(kDayEvents);
  const double reference = meanMs(
      [&] {
        QList<CalendarEventModel> sorted = events;
        std::stable_sort(sorted.begin(), sorted.end(), [](const CalendarEventModel& a, const CalendarEventModel& b) {
          return a.eventStart.isBefore(b.eventStart);
        });
        benchmark::DoNotOptimize(sorted.data());
      },
      200);
  const double start = cpuMs();
  for (auto _ : state) benchmark::DoNotOptimize(calendar::packOverlapping(events));
  reportRatio(state, (cpuMs() - start) / double(state.iterations()), reference);
}
BENCHMARK(BM_PackDayOf200Overlapping)->Unit(benchmark::kMicrosecond);

QWidget* buildDay(const QList<CalendarEventModel>& events, QWidget* parent) {
  return new DayTimeline({.day = kMonth.addDays(11), .events = events}, parent);
}

// The whole day is drawn, not only the hours in view, so that every block counts.
QWidget* wholeDay(QWidget* view) { return static_cast<DayTimeline*>(view)->canvas(); }

void BM_DayOf200Overlapping(benchmark::State& state) {
  const QList<CalendarEventModel> none;
  const QList<CalendarEventModel> events = dayOfOverlappingEvents(kDayEvents);
  Host host(kDaySize);
  const double reference =
      meanMs([&] { host.run([&](QWidget* parent) { return buildDay(none, parent); }, wholeDay); }, 10);
  const double start = cpuMs();
  for (auto _ : state) host.run([&](QWidget* parent) { return buildDay(events, parent); }, wholeDay);
  reportRatio(state, (cpuMs() - start) / double(state.iterations()), reference);
}
BENCHMARK(BM_DayOf200Overlapping)->Unit(benchmark::kMillisecond);

}  // namespace

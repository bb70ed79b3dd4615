// The bubble slides in as a chain of short steps on the UI thread, the same thread on which the main window
// rebuilds its home tabs after each live event. How far apart the steps land, without rebuilds and with a
// rebuild of every home tab (5 x 500 records) every 40 ms beside them: the nominal step is 14 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include "home_sources.h"
#include "presentation/desktop/call_bubble/call_bubble_window.h"
#include "services/desktop_call_bubble/second_windows.h"

namespace {

using namespace tolvane;

void sync(const CallBubbleSnapshot& s) {
  [](QVariant snapshot) -> QCoro::Task<> {
    co_await WindowChannels::instance().invoke(callBubbleStateChannel(), QStringLiteral("sync"), snapshot);
  }(s.toJson());
}

void runUntil(const std::function<bool()>& done) {
  QElapsedTimer limit;
  limit.start();
  while (!done() && limit.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_SlideInSteps(benchmark::State& state) {
  const HomeSources sources = bench::sources();
  QTimer rebuilds;
  QObject::connect(&rebuilds, &QTimer::timeout, [&] { bench::rebuildHomeTabs(sources); });
  if (state.range(0) != 0) rebuilds.start(40);

  WindowChannels::instance().setHandler(callBubbleActionsChannel(),
                                        [](QString, QVariant) -> QCoro::Task<QVariant> { co_return true; });
  CallBubbleWindow window(5);
  QElapsedTimer clock;
  clock.start();
  QList<qint64> stamps;
  QObject::connect(&window, &CallBubbleWindow::placed, [&](QRect, double) { stamps << clock.nsecsElapsed(); });
  window.start();
  CallBubbleSnapshot ringing;
  ringing.visible = true;
  ringing.incoming = true;
  ringing.displayName = QStringLiteral("Ada");
  ringing.statusText = QStringLiteral("Incoming call");

  double meanSum = 0;
  double worst = 0;
  for (auto _ : state) {
    stamps.clear();
    sync(ringing);
    runUntil([&] { return window.isBubbleShown() && !window.isBusy() && stamps.size() > 2; });
    state.PauseTiming();
    double sum = 0;
    for (qsizetype i = 2; i < stamps.size(); ++i) {
      const double gap = (stamps[i] - stamps[i - 1]) / 1e6;
      sum += gap;
      worst = std::max(worst, gap);
    }
    if (stamps.size() > 2) meanSum += sum / static_cast<double>(stamps.size() - 2);
    sync(CallBubbleSnapshot::hidden());
    runUntil([&] { return !window.isBubbleShown() && !window.isBusy(); });
    state.ResumeTiming();
  }
  state.counters["mean_step_ms"] = meanSum / static_cast<double>(state.iterations());
  state.counters["worst_step_ms"] = worst;
  WindowChannels::instance().setHandler(callBubbleActionsChannel(), {});
}
BENCHMARK(BM_SlideInSteps)->Arg(0)->Arg(1)->ArgName("rebuilding")->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// What the kernel costs on hot paths: a silent observable write (equal value), a notifying one, and the
// virtual clock's dispatch of many timers.
#include "core/clock.h"
#include "core/observable.h"
#include "core/utils/app_logger.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace tolvane;

// Times single kernel calls in tight loops over inputs built beforehand; the timer benchmark
// instead builds, fills and drains a fresh clock in each iteration, so scheduling counts too. main
// creates the Qt application object before any run.
static void BM_ObservableSetEqual(benchmark::State& state) {
  Observable<QString> value(QStringLiteral("same text"));
  const QString same = QStringLiteral("same text");
  for (auto _ : state) benchmark::DoNotOptimize(value.set(same));
}
BENCHMARK(BM_ObservableSetEqual);

static void BM_ObservableSetNotify(benchmark::State& state) {
  Observable<int> value(0);
  int seen = 0;
  QObject context;
  watch(&value, &context, [&] { ++seen; });
  int i = 0;
  // Counting from 1 against the initial 0, no write repeats the stored value, so none takes the
  // silent path.
  for (auto _ : state) value.set(++i);
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_ObservableSetNotify);

static void BM_VirtualClockDispatch(benchmark::State& state) {
  for (auto _ : state) {
    VirtualClock clock;
    int fired = 0;
    // 7919 shares no factor with 100,000, so the delays are distinct but out of order: i = 13
    // gives 102,947 % 100,000 = 2947. All are below the 100,000 advanced next.
    for (int i = 0; i < state.range(0); ++i) clock.schedule((i * 7919) % 100'000, [&] { ++fired; });
    clock.advance(100'000);
    benchmark::DoNotOptimize(fired);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VirtualClockDispatch)->Arg(1000)->Arg(10000);

static void BM_FilteredDebugLine(benchmark::State& state) {
  const QString line = QStringLiteral("[Bench] a debug line that the filter drops");
  for (auto _ : state) logDebug(line);
}
BENCHMARK(BM_FilteredDebugLine);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

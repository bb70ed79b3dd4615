// What one live event costs on the home tab: a call record arrives and all nine list tabs are rebuilt
// from five sources of 500 records each (calls, voicemails, team chats, SMS and fax conversations), as the
// home controller does after every change.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "home_sources.h"

namespace {

using namespace tolvane;
using namespace tolvane::bench;

void BM_RebuildTabsAfterOneEvent(benchmark::State& state) {
  HomeSources s = sources();
  const OwnNumberTest isOwn = [](const QString& n) { return n == QLatin1String("+15125550100"); };
  int next = kPerSource;
  for (auto _ : state) {
    // The event: a new call record at the head of the list, as the socket handler inserts it.
    state.PauseTiming();
    s.cdrs.prepend(callRecord(next++));
    s.cdrs.removeLast();
    state.ResumeTiming();
    for (int tab = 0; tab < kHomeTabCount; ++tab) benchmark::DoNotOptimize(buildHomeTab(tab, s, kUser, isOwn));
  }
  // What the tabs hold, so a change in the fixture that empties them shows in the report.
  state.counters["all"] = static_cast<double>(buildHomeTab(HomeTab::all, s, kUser, isOwn).size());
  state.counters["unread"] = static_cast<double>(buildHomeTab(HomeTab::unread, s, kUser, isOwn).size());
  state.counters["missed"] = static_cast<double>(buildHomeTab(HomeTab::missed, s, kUser, isOwn).size());
}
BENCHMARK(BM_RebuildTabsAfterOneEvent)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

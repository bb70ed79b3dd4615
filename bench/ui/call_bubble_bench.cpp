// What one tick of the microphone meter (ten a second during a call) costs the main window: derive the
// bubble's snapshot and compare its text with the last one pushed; beside it the reading the bubble does
// for each push that crosses.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "presentation/desktop/call_bubble/call_bubble_derivation.h"
#include "ui/call/scripted_call_engine.h"

namespace {

using namespace tolvane;

void established(test::ScriptedCallEngine& engine) {
  engine.fromHeading = QStringLiteral("Dialing from Harbor Office");
  engine.state.set({.status = CallStatus::Established, .direction = CallDirection::Outgoing,
                    .remoteNumber = QStringLiteral("+15550100"), .remoteName = QStringLiteral("Front Desk"),
                    .durationSeconds = 754});
  engine.activeSipCall = true;
}

void BM_MicTickDeriveAndCompare(benchmark::State& state) {
  test::ScriptedCallEngine engine;
  established(engine);
  QString last;
  int tick = 0;
  int64_t changed = 0;
  for (auto _ : state) {
    engine.level.set((tick++ % 100) / 100.0);
    const QString text = deriveCallBubbleSnapshot(engine, 3).toJsonText();
    if (text != last) {
      last = text;
      ++changed;
    }
  }
  state.counters["changed"] = benchmark::Counter(static_cast<double>(changed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MicTickDeriveAndCompare);

void BM_BubbleReadsPush(benchmark::State& state) {
  test::ScriptedCallEngine engine;
  established(engine);
  const QVariantMap map = deriveCallBubbleSnapshot(engine, 3).toJson();
  for (auto _ : state) benchmark::DoNotOptimize(CallBubbleSnapshot::fromJson(map));
}
BENCHMARK(BM_BubbleReadsPush);

}  // namespace

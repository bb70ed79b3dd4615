// Publishing a live transcript: a call of 2,000 lines receiving 1,000 deltas per second. Each delta is
// applied at once; the segment list is rebuilt at most once per coalescing delay. One iteration is one
// second of protocol time; its cost beside that second is the share of the UI thread the transcript takes.
#include <benchmark/benchmark.h>

#include "core/clock.h"
#include "services/sip/call_transcription_service.h"
#include "services/socket_manager.h"

using namespace tolvane;

namespace {

constexpr int kLines = 2000;
constexpr int kDeltasPerSecond = 1000;

Json line(int i, const char* name) {
  return {{"call_uid", "bench"}, {"event_id", std::string(name) + std::to_string(i)}, {"role", "r" + std::to_string(i % 2)},
          {"text", "a sentence of an ordinary length, spoken in turn "}, {"seq", i}};
}

void BM_TranscriptSecondOfDeltas(benchmark::State& state) {
  ScopedVirtualClock clock;
  SocketManager sockets;
  CallTranscriptionService service(sockets);
  service.startSession(std::nullopt);
  service.handleEvent(1, QStringLiteral("transcription.started"), {{"call_uid", "bench"}, {"event_id", "s"}});
  for (int i = 0; i < kLines; ++i) service.handleEvent(1, QStringLiteral("transcription.final"), line(i, "f"));
  clock->advance(CallTranscriptionService::kPublishDelayMs);
  int publishes = 0;
  QObject::connect(&service.segments, &ObservableBase::changed, [&] { ++publishes; });
  int next = 0;
  for (auto _ : state) {
    for (int d = 0; d < kDeltasPerSecond; ++d) {
      Json delta = line(kLines + next, "d");
      delta["text"] = "word ";
      service.handleEvent(1, QStringLiteral("transcription.delta"), delta);
      // Every twentieth delta ends its turn, so the line count stays near the cap.
      if (++next % 20 == 0) service.handleEvent(1, QStringLiteral("transcription.final"), line(kLines + next, "e"));
      clock->advance(1000 / kDeltasPerSecond);
    }
  }
  state.counters["publishes_per_second"] =
      benchmark::Counter(static_cast<double>(publishes) / static_cast<double>(state.iterations()));
  state.counters["lines"] = static_cast<double>(service.segments.size());
}
BENCHMARK(BM_TranscriptSecondOfDeltas)->Unit(benchmark::kMillisecond);

// The floor: one rebuild of 2,000 segments, as each publish does.
void BM_RebuildTwoThousandSegments(benchmark::State& state) {
  QList<CallTranscriptionSegment> built;
  for (auto _ : state) {
    QList<CallTranscriptionSegment> next;
    next.reserve(kLines);
    for (int i = 0; i < kLines; ++i)
      next.append({QStringLiteral("a sentence of an ordinary length"), QStringLiteral("Customer"), {}, true, QString::number(i)});
    built = std::move(next);
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_RebuildTwoThousandSegments)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

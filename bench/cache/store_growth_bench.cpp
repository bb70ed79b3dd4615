// How the key-value store's costs grow with the number of keys it holds (1k, 10k, 100k): filling it and
// loading its file (per key: flat when linear), and one write or read of its last key (flat when a lookup
// does not depend on the number of keys).
//
// Part of the store_write_bench program:
//   build/default/bench/cache/store_write_bench --benchmark_filter='Fill|Load|LastKey'
#include "cache/json_file_store.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tolvane;

namespace {

// Stores made with an empty path have no file: only memory is measured.
constexpr qint64 kNeverSave = 1'000'000'000;

std::string keyOf(int i) { return "link_preview_v2_https://example.com/article/" + std::to_string(i); }

Json valueOf(int i) { return Json{{"ts", 1736071200000 + i}, {"ok", true}, {"title", "Article " + std::to_string(i)}}; }

void fill(JsonFileStore& store, int n) {
  for (int i = 0; i < n; ++i) store.write(keyOf(i), valueOf(i));
}

void perKey(benchmark::State& state) {
  state.counters["per_key"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Fill(benchmark::State& state) {
  for (auto _ : state) {
    JsonFileStore store(QString(), kNeverSave);
    fill(store, static_cast<int>(state.range(0)));
  }
  perKey(state);
}

void BM_Load(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("store.json"));
  {
    JsonFileStore store(path, kNeverSave);
    store.load();
    fill(store, static_cast<int>(state.range(0)));
  }
  for (auto _ : state) {
    JsonFileStore store(path, kNeverSave);
    store.load();
    benchmark::DoNotOptimize(store.read(keyOf(0)));
  }
  perKey(state);
}

void BM_WriteLastKey(benchmark::State& state) {
  JsonFileStore store(QString(), kNeverSave);
  const int n = static_cast<int>(state.range(0));
  fill(store, n);
  const std::string key = keyOf(n - 1);
  int i = 0;
  for (auto _ : state) store.write(key, ++i);
}

void BM_ReadLastKey(benchmark::State& state) {
  JsonFileStore store(QString(), kNeverSave);
  const int n = static_cast<int>(state.range(0));
  fill(store, n);
  const std::string key = keyOf(n - 1);
  for (auto _ : state) benchmark::DoNotOptimize(store.read(key));
}

BENCHMARK(BM_Fill)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLastKey)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_ReadLastKey)->RangeMultiplier(10)->Range(1000, 100000);

}  // namespace

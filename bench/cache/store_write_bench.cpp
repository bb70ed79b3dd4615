// One write to a local store that holds a 5,000-contact directory and 2,000 link previews: the in-memory
// write alone, and the write with its atomic file save.
#include "cache/json_file_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tolvane;

namespace {

// Adding i to 1000000 keeps every phone number the same length, from +15551000000 to +15551004999.
// Every 17th contact is starred, starting with the first.
Json contactDirectory() {
  Json contacts = Json::array();
  for (int i = 0; i < 5000; ++i) {
    contacts.push_back(Json{{"id", i},
                            {"name", "Contact number " + std::to_string(i)},
                            {"phone_number", "+1555" + std::to_string(1000000 + i)},
                            {"email", "contact" + std::to_string(i) + "@example.com"},
                            {"is_starred", i % 17 == 0},
                            {"created_at", "2025-01-05T10:00:00.000Z"}});
  }
  return Json{{"orgs", {{"42", {{"ts", 1736071200000}, {"contacts", contacts}}}}}};
}

void fill(JsonFileStore& store) {
  // The whole directory is the value of a single key, while each link preview below has a key of
  // its own.
  store.write("contact_directory_v1", contactDirectory());
  for (int i = 0; i < 2000; ++i) {
    store.write("link_preview_v2_https://example.com/article/" + std::to_string(i),
                Json{{"ts", 1736071200000 + i},
                     {"ok", true},
                     {"preview", {{"title", "An article about something " + std::to_string(i)},
                                  {"description", std::string(160, 'd')},
                                  {"image", "https://example.com/img/" + std::to_string(i) + ".png"}}}});
  }
  // Both benchmarks call fill before their timed loop, so flushing here keeps the set-up's own
  // save out of the measurement.
  store.flush();
}

void BM_WriteInMemory(benchmark::State& state) {
  QTemporaryDir dir;
  JsonFileStore store(dir.filePath(QStringLiteral("store.json")), 1'000'000'000);
  store.load();
  fill(store);
  int n = 0;
  // The counter gives each pass a new value ("device-1", "device-2"), so no write repeats the one
  // before it. Nothing in this loop asks for a flush.
  for (auto _ : state) store.write("audio_output_device_id", "device-" + std::to_string(++n));
}
BENCHMARK(BM_WriteInMemory);

void BM_WriteAndSave(benchmark::State& state) {
  QTemporaryDir dir;
  JsonFileStore store(dir.filePath(QStringLiteral("store.json")));
  store.load();
  fill(store);
  int n = 0;
  for (auto _ : state) {
    store.write("audio_output_device_id", "device-" + std::to_string(++n));
    // Flushing inside the loop makes each pass pay for its own save instead of letting several
    // writes share one.
    store.flush();
  }
}
BENCHMARK(BM_WriteAndSave)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The Qt application object has to exist before any benchmark builds a store, and it outlives
  // them all here.
  QCoreApplication app(argc, argv);
  // Takes the benchmark library's own flags out of argc and argv.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

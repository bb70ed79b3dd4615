// Process start to the first drawn frame of the sign-in screen, beside a minimal Qt Widgets program that
// shows one window (the floor). Both run offscreen with an empty home folder. The sign-in screen follows
// the splash's fixed 2 s wait, so `first_frame` (the splash) is reported as a counter too.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct Run {
  double launchToFrameMs = -1;  // from the launcher starting the process to the reported frame
  double firstFrameMs = -1;
  double signInMs = -1;
};

Run runProgram(const QString& program) {
  QTemporaryDir home;
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
  env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
  env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
  process.setProcessEnvironment(env);
  const qint64 launched = QDateTime::currentMSecsSinceEpoch();
  process.start(program, {});
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return {};
  Run run;
  const QString out = QString::fromUtf8(process.readAllStandardOutput());
  auto number = [&](const char* key) {
    const auto m = QRegularExpression(QString("%1=(\\d+)").arg(key)).match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
  };
  run.firstFrameMs = number("first_frame_ms");
  run.signInMs = number("sign_in_ms");
  const double frameEpoch = number("frame_epoch_ms");
  if (frameEpoch > 0) run.launchToFrameMs = frameEpoch - launched;
  return run;
}

void measure(benchmark::State& state, const QString& program) {
  double first = 0;
  int runs = 0;
  for (auto _ : state) {
    const Run run = runProgram(program);
    if (run.launchToFrameMs < 0) {
      state.SkipWithError("the program did not report its frame");
      return;
    }
    state.SetIterationTime(run.launchToFrameMs / 1000.0);
    first += run.firstFrameMs;
    ++runs;
  }
  // The program's own first frame (for the application: the splash), counted from its main().
  if (runs > 0) state.counters["first_frame_ms"] = first / runs;
}

void BM_MinimalWindowFirstFrame(benchmark::State& state) {
  measure(state, TOLVANE_MINIMAL_WINDOW);
}
void BM_TolvaneSignInScreenFirstFrame(benchmark::State& state) {
  measure(state, TOLVANE_STARTUP_PROBE);
}

BENCHMARK(BM_MinimalWindowFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TolvaneSignInScreenFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

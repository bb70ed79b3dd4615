// Process start to the first drawn frame of the sign-in screen, beside a minimal Qt Widgets program that
// shows one window (the floor). Both run offscreen with a home folder of their own, the same for every run,
// after one start that is not counted: the GStreamer registry and the disk cache are warm, as on a user's
// second start. The sign-in screen follows the splash's fixed 2 s wait, so `first_frame` (the splash) is
// reported as a counter too.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct Run {
  double launchToFrameMs = -1;  // from the launcher starting the process to the reported frame
  double launchToFirstFrameMs = -1;  // the same to the program's first frame (the splash)
  double firstFrameMs = -1;
  double signInMs = -1;
};

Run runProgram(const QString& program) {
  static QTemporaryDir home;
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
    const auto m = QRegularExpression(QString("(?<![a-z_])%1=(\\d+)").arg(key)).match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
  };
  run.firstFrameMs = number("first_frame_ms");
  run.signInMs = number("sign_in_ms");
  const double frameEpoch = number("frame_epoch_ms");
  if (frameEpoch > 0) run.launchToFrameMs = frameEpoch - launched;
  const double firstEpoch = number("first_frame_epoch_ms");
  run.launchToFirstFrameMs = firstEpoch > 0 ? firstEpoch - launched : run.launchToFrameMs;
  return run;
}

// Launch to first frame of the bare window, for the ratio the application's runs print.
double bareLaunchToFirstFrameMs = -1;

void measure(benchmark::State& state, const QString& program, bool bare) {
  runProgram(program);
  double first = 0, launchToFirst = 0;
  int runs = 0;
  for (auto _ : state) {
    const Run run = runProgram(program);
    if (run.launchToFrameMs < 0) {
      state.SkipWithError("the program did not report its frame");
      return;
    }
    state.SetIterationTime(run.launchToFrameMs / 1000.0);
    first += run.firstFrameMs;
    launchToFirst += run.launchToFirstFrameMs;
    ++runs;
  }
  if (runs == 0) return;
  // The program's own first frame (for the application: the splash), counted from its main().
  state.counters["first_frame_ms"] = first / runs;
  // And counted from the launch, which includes loading and relocating the libraries.
  state.counters["launch_to_first_frame_ms"] = launchToFirst / runs;
  if (bare) {
    bareLaunchToFirstFrameMs = launchToFirst / runs;
  } else if (bareLaunchToFirstFrameMs > 0) {
    state.counters["bare_launch_to_first_frame_ms"] = bareLaunchToFirstFrameMs;
    state.counters["ratio_to_bare"] = launchToFirst / runs / bareLaunchToFirstFrameMs;
  }
}

void BM_MinimalWindowFirstFrame(benchmark::State& state) {
  measure(state, TOLVANE_MINIMAL_WINDOW, true);
}
void BM_TolvaneSignInScreenFirstFrame(benchmark::State& state) {
  measure(state, TOLVANE_STARTUP_PROBE, false);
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

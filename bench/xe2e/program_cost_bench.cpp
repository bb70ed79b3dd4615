// What the real program costs as a user runs it, each figure beside its reference, read from outside the
// program's process on the same stage as the end-to-end cases (virtual display, private session bus and
// keyring, the backend and PBX doubles behind kamailio and coturn, PulseAudio null sinks):
//   - resident memory at the sign-in screen, and 30 s after two accounts signed in and registered (goal 80 MB);
//   - idle CPU before a call; CPU during a call to the echo extension beside a plain live opus encode and
//     decode run as its own process (gst-launch-1.0, the floor) and beside the same through the call's echo
//     canceller, and resident memory during it (goal 120 MB);
//   - the call's resident-memory growth from its first seconds to its end (TOLVANE_CALL_SECONDS, 60 unless
//     set; 600 for the ten-minute figure), what hang-up leaves beside the figure before the call, and idle
//     CPU after the call beside before it.
//
// Three calls in a row (BM_CallsInARow, TOLVANE_CALL_SECONDS each, 30 unless set), one account: after each
// hang-up the resident memory beside the figure before the first call, split into heap and anonymous maps
// (what a call could leave behind) and mapped files (plug-ins, loaded once); the UI thread's wake-ups a
// second before, during and after the calls (its context switches). With TOLVANE_BENCH_TRIM_PROBE=1 a
// debugger then asks the program's allocator to give back what it keeps free (malloc_trim): what that
// returns was free heap held by the allocator, what stays is memory still in use.
//
// And start-up on the same display, session bus and keyring: from launching the program to its first frame
// (the host shows the window once the first frame is drawn) beside a bare Qt Widgets window's, started in 11
// pairs after a first start that warms the GStreamer registry and the disk cache; the ratio is the pairs'
// median.
//
// And a meeting of two (BM_MeetingOfTwo): our 720p30 camera out, another's 360p15 camera and sound in, beside
// a plain pipeline doing the same encode and decode.
//
//   build/default/bench/xe2e/bench_program_cost [--benchmark_filter=Startup]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <vector>

#include "../../tests/xe2e/program_meetings.h"
#include "../../tests/xe2e/program_stage.h"
#include "bench/support/cpu_clock.h"
#include "support/test_environment.h"

using namespace tolvane::test;
using tolvane::Json;
using tolvane::bench::idle;

namespace {

constexpr QRgb kAcceptGreen = 0x34C85A;
constexpr QRgb kDialKeyTopBand = 0x1B3569;

// Resident memory of a process in MB.
double residentMb(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const auto m = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
  return m.hasMatch() ? m.captured(1).toDouble() / 1024.0 : -1;
}

// User and system CPU of a process (all its threads, ended ones too) in ms.
double cpuMs(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  // The fields after the command's closing parenthesis: state is the first, utime the 12th, stime the 13th.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// A field of /proc/PID/smaps_rollup in MB (Rss, Anonymous, Private_Dirty...).
double rollupMb(qint64 pid, const char* field) {
  QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
  if (!rollup.open(QIODevice::ReadOnly)) return -1;
  const auto m = QRegularExpression(QStringLiteral("\\n%1:\\s+(\\d+) kB").arg(QLatin1String(field)))
                     .match(QString::fromLatin1(rollup.readAll()));
  return m.hasMatch() ? m.captured(1).toDouble() / 1024.0 : -1;
}

// How often the process's main (UI) thread was woken: its voluntary and involuntary context switches.
double uiThreadSwitches(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/task/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QString text = QString::fromLatin1(status.readAll());
  double total = 0;
  for (const char* field : {"voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"}) {
    const auto m = QRegularExpression(QStringLiteral("\\n%1:\\s+(\\d+)").arg(QLatin1String(field))).match(text);
    if (!m.hasMatch()) return -1;
    total += m.captured(1).toDouble();
  }
  return total;
}

// The UI thread's wake-ups a second over `ms`, and the process's CPU ms a second over the same time.
std::pair<double, double> uiWakeupsAndCpu(qint64 pid, int ms) {
  const double switches = uiThreadSwitches(pid);
  const double cpu = cpuMs(pid);
  idle(ms);
  return {(uiThreadSwitches(pid) - switches) / (ms / 1000.0), (cpuMs(pid) - cpu) / (ms / 1000.0)};
}

// CPU ms a second a process spends over `ms`, while this process idles in its event loop.
double cpuMsPerSecond(qint64 pid, int ms) {
  const double before = cpuMs(pid);
  idle(ms);
  return (cpuMs(pid) - before) / (ms / 1000.0);
}

// CPU ms a second of a plain GStreamer pipeline in its own process.
double pipelineCpuMsPerSecond(const QStringList& elements, int ms) {
  QProcess pipeline;
  pipeline.start(QStringLiteral("gst-launch-1.0"), QStringList{"-q"} + elements);
  if (!pipeline.waitForStarted(10000)) return -1;
  idle(2000);
  const double spent = cpuMsPerSecond(pipeline.processId(), ms);
  pipeline.kill();
  pipeline.waitForFinished(5000);
  return spent;
}

// The floor: the same live opus encode and decode as a plain pipeline.
double plainPipelineCpuMsPerSecond(int ms) {
  return pipelineCpuMsPerSecond({"audiotestsrc", "is-live=true", "!", "opusenc", "!", "opusdec", "!", "fakesink",
                                 "sync=true"},
                                ms);
}

// The floor with the call's audio processing: the same encode and decode in the call's format through the
// echo canceller (with its noise suppression and gain control, as a call has them by default) and the probe
// of what is played. What the processing adds to the floor is work no call with echo cancellation can leave.
double plainWithEchoCancellerCpuMsPerSecond(int ms) {
  return pipelineCpuMsPerSecond({"audiotestsrc", "is-live=true", "!", "audio/x-raw,format=S16LE,rate=48000,channels=1",
                                 "!", "webrtcdsp", "!", "opusenc", "!", "opusdec", "!", "webrtcechoprobe", "!",
                                 "fakesink", "sync=true"},
                                ms);
}

// The floor of a call as a whole: the echo floor's processing, encode and decode, but from the microphone and
// to the speaker through the same sound server as the call, with the stream sent to itself over the loopback
// as SRTP (the call's cipher and authentication) and taken back through a jitter buffer. What it leaves out
// is the call's own work: ICE, DTLS, RTCP, the connection's statistics and the window.
double callShapedFloorCpuMsPerSecond(int ms) {
  QUdpSocket free;
  if (!free.bind(QHostAddress::LocalHost, 0)) return -1;
  const QString port = QString::number(free.localPort());
  free.close();
  // A bench's own key: nothing is protected by it, the cipher's work is what is measured.
  const QString key = QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d");
  const QString srtp = QStringLiteral("srtp-key=(buffer)%1,srtp-cipher=aes-128-icm,srtp-auth=hmac-sha1-80,"
                                      "srtcp-cipher=aes-128-icm,srtcp-auth=hmac-sha1-80").arg(key);
  return pipelineCpuMsPerSecond(
      {"pulsesrc", "!", "audio/x-raw,format=S16LE,rate=48000,channels=1", "!", "webrtcdsp", "!", "opusenc", "!",
       "rtpopuspay", "pt=111", "ssrc=1234", "!", "srtpenc", "key=" + key, "!", "udpsink", "host=127.0.0.1",
       "port=" + port, "sync=false", "async=false",
       "udpsrc", "address=127.0.0.1", "port=" + port,
       "caps=application/x-srtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=111,ssrc=(uint)1234," + srtp,
       "!", "srtpdec", "!", "rtpjitterbuffer", "latency=50", "!", "rtpopusdepay", "!", "opusdec", "!",
       "webrtcechoprobe", "!", "pulsesink"},
      ms);
}

// The reason a run was given up, kept for the report (which holds on to the text).
void skip(benchmark::State& state, const QString& why) {
  static std::string reason;
  reason = why.toStdString();
  state.SkipWithError(reason.c_str());
}

// Wall-clock ms from launching `program` to `marker` in its output; the program is killed afterwards.
double launchToMarkerMs(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                        const QByteArray& marker) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  QByteArray output;
  double at = -1;
  QEventLoop loop;
  QElapsedTimer clock;
  QObject::connect(&process, &QProcess::readyRead, [&] {
    output += process.readAll();
    if (at < 0 && output.contains(marker)) {
      at = double(clock.nsecsElapsed()) / 1e6;
      loop.quit();
    }
  });
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  clock.start();
  process.start(program, args);
  loop.exec();
  process.kill();
  process.waitForFinished(10000);
  if (at < 0) std::fprintf(stderr, "no %s from %s:\n%s\n", marker.constData(), qPrintable(program), (output + process.readAll()).right(3000).constData());
  return at;
}

void BM_StartupUnderX(benchmark::State& state) {
  enterIsolatedFolders();
  {
    ProgramStage stage;
    if (const QString failure = stage.start(); !failure.isEmpty()) return skip(state, failure);
    stage.quit();
    QProcessEnvironment env = stage.program.processEnvironment();
    env.insert(QStringLiteral("TOLVANE_HOST_TRACE"), QStringLiteral("1"));
    const QString minimal = binaryPath(QStringLiteral("bench/ui/ui_minimal_window"));
    const auto program = [&] {
      return launchToMarkerMs(stage.program.program(), stage.program.arguments(), env, "[Host] window shown");
    };
    const auto bare = [&] { return launchToMarkerMs(minimal, {}, env, "frame_epoch_ms="); };
    program();
    bare();
    double programMs = 0, bareMs = 0;
    // Starts side by side in pairs: a machine that slows down for a moment slows both of a pair, so the
    // median of the pairs' ratios holds still where the ratio of the means moves with every slow start.
    std::vector<double> ratios;
    for (auto _ : state) {
      for (int i = 0; i < 11; ++i) {
        const double p = program(), b = bare();
        if (p < 0 || b < 0) return state.SkipWithError("a start reported no frame");
        programMs += p;
        bareMs += b;
        ratios.push_back(p / b);
      }
    }
    const int runs = int(ratios.size());
    std::sort(ratios.begin(), ratios.end());
    state.counters["program_first_frame_ms"] = programMs / runs;
    state.counters["bare_window_first_frame_ms"] = bareMs / runs;
    state.counters["ratio_of_means"] = programMs / bareMs;
    state.counters["ratio_to_bare"] = ratios[ratios.size() / 2];
  }
  leaveIsolatedFolders();
}
BENCHMARK(BM_StartupUnderX)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

struct Driver {
  ProgramStage& stage;
  XSession& x = stage.x;

  // The sign-in screen's white form card is on show.
  bool signInShown() {
    const QRect window = x.geometry(stage.mainWindow()).value_or(QRect());
    return !x.findColourBlocks(window, 0xFFFFFF, 0, 30).isEmpty();
  }
  // Adds Blake through the drawer's "Add account" and the sign-in screen.
  // The drawer is opened before the sign-in card is looked for: the home list's light avatars are white
  // blocks too.
  bool addBlake() {
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
      stage.clickInWindow(26, 28);  // the app bar's menu button
      stage.screenAtRest();
      stage.clickInWindow(165, -135);  // "Add account"
      shown = waitUntil([&] { return signInShown(); }, 8000);
    }
    if (!shown) return false;
    // A click taken from a frame of the card's slide misses its field.
    stage.screenAtRest();
    const QRect window = stage.clientArea().value_or(QRect());
    QList<QRect> fields;
    for (const QRect& block : x.findColourBlocks(window, 0xFFFFFF, 0, 30))
      if (block.height() < 80 && block.width() > 200) fields << block;
    std::sort(fields.begin(), fields.end(), [](const QRect& p, const QRect& q) { return p.top() < q.top(); });
    if (fields.size() < 2) return false;
    for (const auto& [field, text] : {std::pair{fields[0], "blake@example.test"}, std::pair{fields[1], "battery staple"}}) {
      x.clickAt(field.center());
      x.xdotool({"key", "ctrl+a"});
      x.xdotool({"type", "--delay", "20", QString::fromLatin1(text)});
    }
    x.xdotool({"key", "Return"});
    return true;
  }
  bool registered(const QString& user) {
    return waitUntil(
        [&] {
          const QStringList lines = stage.kamailio->lines(QStringLiteral("REGISTER to=") + user + QLatin1Char(' '));
          return !lines.isEmpty() && !lines.last().contains(QLatin1String("expires=0 "));
        },
        ProgramStage::kPatienceMs);
  }
  // Back to the Home tab, where the idle figure before the calls was read: the dialer that the calls leave on
  // show keeps its number field's caret blinking (two redraws a second), which a bare window with a focused
  // field does too, so idle after the calls is read on the same screen as before them.
  bool showHome() {
    const auto frame = x.geometry(stage.mainWindow());
    if (!frame) return false;
    x.clickAt(QPoint(frame->center().x() - 210, frame->bottom() - 45));  // the first of the four tabs
    return stage.screenAtRest();
  }
  // Calls the echo extension (or `digits`, which the PBX answers with its echo too when it is a line's number)
  // from the dialer's keys, placed with the call button or with Enter; the PBX's id of the call once it is
  // answered.
  QString callEcho(const QString& digits = QStringLiteral("600"), bool byEnter = false) {
    const QString window = stage.mainWindow();
    x.xdotool({"windowactivate", "--sync", window});
    const auto frame = x.geometry(window);
    if (!frame) return {};
    const QRect callButtonArea(frame->x() + frame->width() / 3, frame->y() + frame->height() / 2, frame->width() / 3,
                               frame->height() / 2 - 100);
    const auto callButton = [&] { return x.findColourBlocks(callButtonArea, kAcceptGreen, 0, 30).value(0); };
    for (int attempt = 0; attempt < 10 && callButton().isEmpty(); ++attempt) {
      x.clickAt(QPoint(frame->center().x() + 210, frame->bottom() - 45));  // the dialer's tab
      waitUntil([&] { return !callButton().isEmpty(); }, 5000);
    }
    QList<QRect> keys;
    waitUntil([&] {
      const QList<QRect> seen = x.findColourBlocks(*frame, kDialKeyTopBand, 8, 20);
      const bool still = seen.size() == 12 && seen == keys;
      keys = seen;
      return still;
    }, ProgramStage::kPatienceMs);
    if (keys.size() != 12) return {};
    // Found once the keys have settled: a line's note that loads late moves the keypad and the button down.
    const QRect button = callButton();
    if (button.isEmpty()) return {};
    const int known = static_cast<int>(stage.pbx->calls().size());
    // The keys in rows: 1 to 9, then *, 0, #.
    for (const QChar digit : digits) x.clickAt(keys[digit == QLatin1Char('0') ? 10 : digit.digitValue() - 1].center());
    if (byEnter) {
      // Into the number field first, one row of keys above the keypad's right column (its left end is the
      // country's menu), which passes Enter on as a call.
      x.clickAt(keys[2].center() - QPoint(0, keys[5].center().y() - keys[2].center().y()));
      x.xdotool({"key", "Return"});
    } else {
      x.clickAt(button.center());
    }
    const QString call = stage.waitPbxCall(known);
    if (call.isEmpty() || !stage.pbx->waitCallState(call, QStringLiteral("confirmed"), ProgramStage::kPatienceMs)) return {};
    return call;
  }
};

// How long each call lasts: TOLVANE_CALL_SECONDS when set, else the bench's own length.
int callSecondsOr(int fallback) {
  const int asked = qEnvironmentVariableIntValue("TOLVANE_CALL_SECONDS");
  return asked > 0 ? asked : fallback;
}

void BM_ProgramCost(benchmark::State& state) {
  const int callSeconds = callSecondsOr(60);
  enterIsolatedFolders();
  for (auto _ : state) {
    ProgramStage stage;
    stage.blakeSoftphone = true;
    Driver driver{stage};
    if (const QString failure = stage.start(); !failure.isEmpty()) return skip(state, failure);
    const qint64 pid = stage.program.processId();
    idle(5000);
    state.counters["sign_in_screen_mb"] = residentMb(pid);
    if (!stage.signIn()) return state.SkipWithError("Avery did not sign in and register");
    if (!driver.addBlake() || !driver.registered(ProgramStage::kBlake))
      return skip(state, QStringLiteral("Blake did not sign in and register; ") + stage.evidence(QStringLiteral("bench_blake")).left(300));
    idle(30000);
    state.counters["two_accounts_30s_mb"] = residentMb(pid);
    state.counters["two_accounts_goal_mb"] = 80;
    const double idleBefore = cpuMsPerSecond(pid, 20000);
    state.counters["idle_before_call_ms_per_s"] = idleBefore;
    // Measured before the call, so that the floor and the call do not share the machine's cores.
    const double plain = plainPipelineCpuMsPerSecond(20000);
    const double withEchoCanceller = plainWithEchoCancellerCpuMsPerSecond(20000);
    const double callShaped = callShapedFloorCpuMsPerSecond(20000);
    const double beforeCall = residentMb(pid);

    const QString call = driver.callEcho();
    if (call.isEmpty()) return state.SkipWithError("the call to the echo extension was not answered");
    idle(5000);
    const double settled = residentMb(pid);
    const double inCall = cpuMsPerSecond(pid, 20000);
    state.counters["call_cpu_ms_per_s"] = inCall;
    state.counters["plain_pipeline_ms_per_s"] = plain;
    if (plain > 0) state.counters["call_ratio_to_plain"] = inCall / plain;
    state.counters["plain_with_echo_canceller_ms_per_s"] = withEchoCanceller;
    if (plain > 0) state.counters["echo_canceller_floor_ratio_to_plain"] = withEchoCanceller / plain;
    if (withEchoCanceller > 0) state.counters["call_ratio_to_echo_canceller_floor"] = inCall / withEchoCanceller;
    state.counters["call_shaped_floor_ms_per_s"] = callShaped;
    if (callShaped > 0) state.counters["call_ratio_to_call_shaped_floor"] = inCall / callShaped;
    idle(std::max(0, callSeconds * 1000 - 25000));
    const double end = residentMb(pid);
    state.counters["in_call_mb"] = end;
    state.counters["in_call_goal_mb"] = 120;
    state.counters["growth_in_call_mb"] = end - settled;
    state.counters["call_seconds"] = callSeconds;
    stage.pbx->hangup(call);
    idle(5000);
    state.counters["after_hangup_minus_before_mb"] = residentMb(pid) - beforeCall;
    driver.showHome();
    idle(2000);
    const double idleAfter = cpuMsPerSecond(pid, 20000);
    state.counters["idle_after_call_ms_per_s"] = idleAfter;
    if (idleBefore > 0) state.counters["idle_after_to_before"] = idleAfter / idleBefore;
    stage.quit();
  }
  leaveIsolatedFolders();
}
BENCHMARK(BM_ProgramCost)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Resident memory of one moment: the whole, the heap and anonymous maps, and mapped files.
struct Resident {
  double rss = -1, anonymous = -1;
  double files() const { return rss - anonymous; }
};

Resident resident(qint64 pid) { return {rollupMb(pid, "Rss"), rollupMb(pid, "Anonymous")}; }

void BM_CallsInARow(benchmark::State& state) {
  const int callSeconds = callSecondsOr(30);
  enterIsolatedFolders();
  for (auto _ : state) {
    ProgramStage stage;
    Driver driver{stage};
    if (const QString failure = stage.start(); !failure.isEmpty()) return skip(state, failure);
    const qint64 pid = stage.program.processId();
    if (!stage.signIn()) return state.SkipWithError("Avery did not sign in and register");
    idle(15000);
    const auto [wakeupsBefore, cpuBefore] = uiWakeupsAndCpu(pid, 15000);
    state.counters["ui_wakeups_per_s_before"] = wakeupsBefore;
    state.counters["cpu_ms_per_s_before"] = cpuBefore;
    const Resident before = resident(pid);
    state.counters["before_mb"] = before.rss;
    for (int n = 1; n <= 3; ++n) {
      const std::string call_n = "call" + std::to_string(n) + "_";
      const QString call = driver.callEcho();
      if (call.isEmpty()) return skip(state, QStringLiteral("call %1 to the echo extension was not answered").arg(n));
      idle(5000);
      const auto [wakeupsIn, cpuIn] = uiWakeupsAndCpu(pid, std::max(5000, callSeconds * 1000 - 5000));
      state.counters[call_n + "ui_wakeups_per_s"] = wakeupsIn;
      state.counters[call_n + "cpu_ms_per_s"] = cpuIn;
      state.counters[call_n + "in_call_mb"] = residentMb(pid);
      stage.pbx->hangup(call);
      idle(5000);
      const Resident after = resident(pid);
      state.counters[call_n + "after_minus_before_mb"] = after.rss - before.rss;
      state.counters[call_n + "anonymous_after_minus_before_mb"] = after.anonymous - before.anonymous;
      state.counters[call_n + "files_after_minus_before_mb"] = after.files() - before.files();
    }
    driver.showHome();
    idle(5000);
    const auto [wakeupsAfter, cpuAfter] = uiWakeupsAndCpu(pid, 15000);
    state.counters["ui_wakeups_per_s_after"] = wakeupsAfter;
    state.counters["cpu_ms_per_s_after"] = cpuAfter;
    if (wakeupsBefore > 0) state.counters["ui_wakeups_after_to_before"] = wakeupsAfter / wakeupsBefore;
    if (qEnvironmentVariableIntValue("TOLVANE_BENCH_TRIM_PROBE") == 1) {
      const double untrimmed = residentMb(pid);
      QProcess::execute(QStringLiteral("gdb"), {"-p", QString::number(pid), "-batch", "-nx", "-ex",
                                                "call (int) malloc_trim(0)"});
      state.counters["trim_probe_returned_mb"] = untrimmed - residentMb(pid);
    }
    stage.quit();
  }
  leaveIsolatedFolders();
}
BENCHMARK(BM_CallsInARow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

namespace {

// A meeting of two in the real program: our camera's test pattern sent at 720p30 and a scripted participant's
// 360p15 camera (and its microphone's tone) received, the program's CPU beside a plain GStreamer pipeline
// doing the same encode and decode in one process (the floor). The floor's incoming stream is decoded from a
// file of the same size, rate and codec made beforehand, so the floor pays no encode for it, as we do not.
//
//   build/default/bench/xe2e/bench_program_cost --benchmark_filter=Meeting
struct MeetingDriver {
  ProgramStage& stage;
  XSession& x = stage.x;
  static constexpr int kMeetingsEntryY = 227;
  static constexpr QPoint kJoinChip{89, 127};
  static constexpr QPoint kJoinField{492, 217};

  QJsonValue sfu(const char* what, QJsonObject body) { return stage.sfu->control(QString::fromLatin1(what), body); }
  std::optional<QJsonArray> tracksOf(const QString& room, const QString& identity) {
    for (const QJsonValue p : sfu("participants", {{"room", room}}).toArray())
      if (p["identity"].toString() == identity) return p["tracks"].toArray();
    return std::nullopt;
  }
  // The pictures the double received of our camera so far; -1 before it is published.
  int cameraFramesReceived(const QString& room, const QString& us) {
    QString camera;
    for (const QJsonValue t : tracksOf(room, us).value_or(QJsonArray()))
      if (t["source"].toInt() == 1) camera = t["sid"].toString();
    if (camera.isEmpty()) return -1;
    return sfu("received", {{"room", room}, {"identity", us}}).toObject()[camera].toObject()["frames"].toInt(-1);
  }
  bool openMeetingsTab() {
    const QString list = QStringLiteral("/api/organization/7/meetings");
    const auto requests = [&] { return stage.backend.requestsTo(list).size(); };
    const auto before = requests();
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!stage.openDrawer()) continue;
      stage.clickInWindow(165, kMeetingsEntryY);
      if (waitUntil([&] { return requests() > before; }, 8000)) return stage.screenAtRest();
    }
    return false;
  }
  void joinByLink(const QString& link) {
    stage.clickInWindow(kJoinChip.x(), kJoinChip.y());
    stage.screenAtRest();
    stage.clickInWindow(kJoinField.x(), kJoinField.y());
    x.xdotool({"key", "ctrl+a"});
    x.xdotool({"type", "--delay", "20", link});
    x.xdotool({"key", "Return"});
  }
};

// 60 s of what the scripted participant sends, VP8 360p15 and opus, for the floor to decode in real time.
QString incomingClip() {
  const QString path = QDir::temp().filePath(QStringLiteral("tolvane-bench-360p15-%1.webm").arg(getpid()));
  QProcess::execute(QStringLiteral("gst-launch-1.0"),
                    {"-q", "-e", "videotestsrc", "num-buffers=900", "pattern=ball", "!",
                     "video/x-raw,format=I420,width=640,height=360,framerate=15/1", "!", "vp8enc", "deadline=1",
                     "target-bitrate=300000", "!", "webmmux", "name=mux", "!", "filesink", "location=" + path,
                     "audiotestsrc", "num-buffers=3000", "samplesperbuffer=960", "freq=440", "!",
                     "audio/x-raw,rate=48000,channels=1", "!", "opusenc", "bitrate=32000", "!", "mux."});
  return QFileInfo(path).size() > 0 ? path : QString();
}

// The floor: our camera's encode as the call's send branch does it (the same encoder settings at 720p30),
// the microphone through the echo canceller into opus, and the incoming clip's VP8 and opus decoded in real
// time, the decoded sound into the echo canceller's probe.
double meetingFloorCpuMsPerSecond(const QString& clip, int ms) {
  const int bitrate = int(std::clamp(0.06 * 1280 * 720 * 30, 150e3, 2.5e6));
  return pipelineCpuMsPerSecond(
      {"videotestsrc", "is-live=true", "pattern=smpte", "horizontal-speed=2", "!",
       "video/x-raw,format=I420,width=1280,height=720,framerate=30/1", "!", "videobalance", "!", "vp8enc", "deadline=1",
       "cpu-used=4", QStringLiteral("target-bitrate=%1").arg(bitrate), "keyframe-max-dist=90", "lag-in-frames=0",
       "end-usage=cbr", "buffer-size=1000", "buffer-initial-size=500", "buffer-optimal-size=600", "undershoot=95",
       "max-quantizer=56", "!", "rtpvp8pay", "picture-id-mode=15-bit", "!", "fakesink", "audiotestsrc",
       "is-live=true", "!", "audio/x-raw,format=S16LE,rate=48000,channels=1", "!", "webrtcdsp", "!", "opusenc",
       "bitrate=32000", "!", "rtpopuspay", "!", "fakesink", "filesrc", "location=" + clip, "!", "matroskademux",
       "name=demux", "demux.video_0", "!", "queue", "!", "vp8dec", "!", "fakesink", "sync=true", "demux.audio_0", "!",
       "queue", "!", "opusdec", "!", "webrtcechoprobe", "!", "fakesink", "sync=true"},
      ms);
}

void BM_MeetingOfTwo(benchmark::State& state) {
  enterIsolatedFolders();
  const QString room = QStringLiteral("sync-77");
  const QString us = QStringLiteral("user-101");
  for (auto _ : state) {
    const QString clip = incomingClip();
    if (clip.isEmpty()) return state.SkipWithError("the floor's incoming clip could not be made");
    const auto dropClip = qScopeGuard([&clip] { QFile::remove(clip); });
    ProgramStage stage;
    stage.meetings = true;
    MeetingDriver driver{stage};
    if (const QString failure = stage.start(); !failure.isEmpty()) return skip(state, failure);
    seedJoinableMeetings(stage.backend);
    if (!stage.signIn()) return state.SkipWithError("Avery did not sign in");
    waitUntil([&] { return !stage.homeTabs().isEmpty(); }, ProgramStage::kPatienceMs);
    stage.screenAtRest();
    // Measured before the meeting and again once the program has quit, so that the floor and the program
    // do not share the machine's cores, and a machine that gets busier or quieter meanwhile moves both.
    const double floorBefore = meetingFloorCpuMsPerSecond(clip, 20000);
    driver.sfu("script-join", {{"room", room}, {"identity", "dana"}, {"name", "Dana"}, {"video", true},
                               {"width", 640}, {"height", 360}, {"fps", 15}, {"tone", 440}});
    if (!driver.openMeetingsTab()) return skip(state, QStringLiteral("no meetings tab; ") + stage.evidence("bench_meeting_tab"));
    driver.joinByLink(stage.backend.meetingsOrigin() + QStringLiteral("/sync-77?join_code=sync-code"));
    if (!waitUntil([&] { return driver.cameraFramesReceived(room, us) > 30; }, ProgramStage::kPatienceMs))
      return skip(state, QStringLiteral("our camera never reached the room; ") + stage.evidence("bench_meeting_camera"));
    const qint64 pid = stage.program.processId();
    idle(5000);
    const int framesBefore = driver.cameraFramesReceived(room, us);
    const double ours = cpuMsPerSecond(pid, 20000);
    const int framesAfter = driver.cameraFramesReceived(room, us);
    // What the room got of our camera meanwhile: a cheap meeting that sends fewer pictures is no saving.
    state.counters["camera_fps_received"] = (framesAfter - framesBefore) / 20.0;
    stage.quit();
    const double floorAfter = meetingFloorCpuMsPerSecond(clip, 20000);
    const double floor = (floorBefore + floorAfter) / 2;
    state.counters["meeting_cpu_ms_per_s"] = ours;
    state.counters["floor_before_ms_per_s"] = floorBefore;
    state.counters["floor_after_ms_per_s"] = floorAfter;
    if (floorBefore > 0 && floorAfter > 0) state.counters["meeting_ratio_to_floor"] = ours / floor;
  }
  leaveIsolatedFolders();
}
BENCHMARK(BM_MeetingOfTwo)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

namespace {

// A session of use, compressed: Avery signs in and then, round after round, reads a team chat that receives
// photos, makes a call, sits in a meeting of two with cameras on, and opens a received fax's pages, each
// screen closed again before the next; then the program is left at home. Its resident memory at sign-in
// (at rest on home), the peak over the whole session (sampled every quarter second) and back at idle,
// beside the goal of idle within 1.5 times sign-in. TOLVANE_SESSION_ROUNDS (3 unless set) rounds;
// TOLVANE_SESSION_STEP_SECONDS (20 unless set) in the call and in the meeting each.
//
// TOLVANE_BENCH_HEAPTRACK=<file> attaches heaptrack to the program once the sign-in figure is read and ends
// the program with SIGKILL at idle, so that the trace's "leaked" allocations are the ones still held at idle
// (heaptrack_print <file>.zst). TOLVANE_BENCH_TRIM_PROBE=1 reads what malloc_trim would give back at idle;
// TOLVANE_BENCH_MAPS=<prefix> keeps the program's /proc smaps at sign-in and at idle.
//
//   build/default/bench/xe2e/bench_program_cost --benchmark_filter=SessionOfUse
struct SessionDriver {
  ProgramStage& stage;
  XSession& x = stage.x;
  Driver calls{stage};
  MeetingDriver meeting{stage};
  // The drawer's entries under "Home" for an account with fax and meetings rights.
  static constexpr int kDrawerHomeY = 171;
  static constexpr int kDrawerMeetingsY = 227;
  static constexpr int kDrawerFaxY = 283;
  static constexpr QRgb kAccentRed = 0xD74127;
  static constexpr QRgb kUnreadPill = 0x1C4646;
  int groupChat = 0;
  int photos = 0;

  QRect window() const { return stage.clientArea().value_or(QRect()); }
  QPoint at(int px, int py) const {
    const QRect w = window();
    return {px >= 0 ? w.left() + px : w.right() + px, py >= 0 ? w.top() + py : w.bottom() + py};
  }
  size_t sentTo(const QString& pattern) {
    const QRegularExpression match(pattern);
    size_t n = 0;
    for (const Json& r : stage.backend.requests())
      if (match.match(QString::fromStdString(r.value("path", ""))).hasMatch()) ++n;
    return n;
  }
  bool fromDrawer(int entryY, const std::function<bool()>& shown) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!stage.openDrawer()) continue;
      stage.clickInWindow(165, entryY);
      if (waitUntil(shown, 8000)) return stage.screenAtRest();
    }
    return false;
  }
  bool home() {
    if (!fromDrawer(kDrawerHomeY, [&] { return !stage.homeTabs().isEmpty(); })) return false;
    return stage.screenAtRest();
  }
  bool back() {
    stage.clickInWindow(28, 30);
    return stage.screenAtRest();
  }

  // The team chats tab, the "Front desk" group (first, with its unread count) opened, and `count` photos
  // arriving in it one after another, each at an address of its own as separate uploads have.
  bool chatWithPhotos(int count) {
    if (!stage.openShellTab(-110)) return false;
    const QString read = QStringLiteral("/api/organization/7/team-chat/(\\d+)/read$");
    const size_t reads = sentTo(read);
    for (int attempt = 0; attempt < 5 && sentTo(read) == reads; ++attempt) {
      stage.clickInWindow(682, 98);
      waitUntil([&] { return sentTo(read) > reads; }, 5000);
    }
    if (sentTo(read) == reads) return false;
    if (groupChat == 0) {
      const QRegularExpression match(read);
      for (const Json& r : stage.backend.requests())
        if (const auto m = match.match(QString::fromStdString(r.value("path", ""))); m.hasMatch()) groupChat = m.captured(1).toInt();
    }
    stage.screenAtRest();
    for (int i = 0; i < count; ++i, ++photos) {
      const Json message = {
          {"body", "Photo " + std::to_string(photos + 1)}, {"sender_type", "user"}, {"sender_id", 306},
          {"sender", {{"id", 306}, {"name", "Dana Ortiz"}}}, {"direction", "incoming"}, {"status", "sent"},
          {"metadata",
           {{"attachments", Json::array({{{"name", "photo-" + std::to_string(photos + 1) + ".png"},
                                          {"contentType", "image/png"},
                                          {"url", "/media/team-chat/1?upload=" + std::to_string(photos + 1)}}})}}}};
      stage.backend.control("POST", QStringLiteral("/messaging/incoming"),
                            {{"user_id", 101}, {"event", "team-chat.incoming"}, {"chat_id", groupChat}, {"message", message}});
      idle(700);
    }
    stage.screenAtRest();
    // Up through the room's history and back, as a reader does.
    for (const char* key : {"Page_Up", "Page_Up", "Page_Down", "Page_Down"}) x.xdotool({"key", key});
    stage.screenAtRest();
    return back();
  }

  bool call(int seconds) {
    if (!home()) return false;
    // With a line chosen, a number is dialled in its country's form: a line's number, not an extension. Here
    // a first try now and then reached no call at the PBX (with the call button or with Enter, the number
    // placed or left in the field), and the next did: up to three tries, by the button and by Enter in turn.
    QString call;
    for (int attempt = 0; attempt < 3 && call.isEmpty(); ++attempt) {
      call = calls.callEcho(QStringLiteral("5125550123"), attempt % 2 == 1);
      if (call.isEmpty()) std::fprintf(stderr, "call attempt %d reached no call\n", attempt + 1);
    }
    if (call.isEmpty()) return false;
    idle(seconds * 1000);
    stage.pbx->hangup(call);
    idle(3000);
    return true;
  }

  QRect leaveButton() {
    const QRect w = window();
    QRect found;
    for (const QRect& b : x.findColourBlocks(QRect(w.left(), w.bottom() - 140, w.width(), 140), kAccentRed, 0, 30))
      if (b.width() <= 70 && b.height() <= 70 && (found.isEmpty() || b.center().x() > found.center().x())) found = b;
    return found;
  }
  // "Join with URL" opens the link field, and once open it stays for the next visit: it is tapped only while
  // the field's place does not show the colour it had open.
  std::optional<QRgb> openFieldColour;
  void joinByLink(const QString& link) {
    const QPoint field = at(MeetingDriver::kJoinField.x(), MeetingDriver::kJoinField.y());
    if (!openFieldColour || (x.grab().pixel(field) & 0xFFFFFF) != *openFieldColour) {
      stage.clickInWindow(MeetingDriver::kJoinChip.x(), MeetingDriver::kJoinChip.y());
      stage.screenAtRest();
      openFieldColour = x.grab().pixel(field) & 0xFFFFFF;
    }
    x.clickAt(field);
    x.xdotool({"key", "ctrl+a"});
    x.xdotool({"type", "--delay", "20", link});
    x.xdotool({"key", "Return"});
  }
  bool inRoom(const QString& room) { return meeting.tracksOf(room, QStringLiteral("user-101")).has_value(); }
  bool sitInMeeting(int seconds) {
    const QString room = QStringLiteral("sync-77");
    const QString list = QStringLiteral("/api/organization/7/meetings");
    const size_t listed = stage.backend.requestsTo(list).size();
    if (!fromDrawer(kDrawerMeetingsY, [&] { return stage.backend.requestsTo(list).size() > listed; })) return false;
    joinByLink(stage.backend.meetingsOrigin() + QStringLiteral("/sync-77?join_code=sync-code"));
    if (!waitUntil([&] { return meeting.cameraFramesReceived(room, QStringLiteral("user-101")) > 30; }, ProgramStage::kPatienceMs))
      return false;
    idle(seconds * 1000);
    if (!waitUntil([&] { return !leaveButton().isEmpty(); }, ProgramStage::kPatienceMs)) return false;
    x.clickAt(leaveButton().center());
    if (!waitUntil([&] { return !inRoom(room); }, ProgramStage::kPatienceMs)) return false;
    return stage.screenAtRest();
  }

  // The fax page, Harbor Legal's thread (two received faxes of three and two pages), the newest fax's
  // preview with each of its pages shown, then back to the list and home.
  bool readFaxPages() {
    const QString faxes = QStringLiteral("/api/organization/7/fax");
    const size_t listed = stage.backend.requestsTo(faxes).size();
    if (!fromDrawer(kDrawerFaxY, [&] { return stage.backend.requestsTo(faxes).size() > listed; })) return false;
    const QString detail = QStringLiteral("/api/organization/7/fax/6001");
    const size_t details = stage.backend.requestsTo(detail).size();
    for (const int y : {226, 216, 236, 206, 246}) {
      const size_t before = stage.backend.requests().size();
      stage.clickInWindow(300, y);
      if (waitUntil([&] { return stage.backend.requestsTo(detail).size() > details; }, 3000)) break;
      if (stage.backend.requests().size() > before) back();
    }
    if (stage.backend.requestsTo(detail).size() == details) return false;
    QRect thumbnail;
    if (!waitUntil([&] {
          stage.screenAtRest();
          const QList<QRect> pages = x.findColourBlocks(window(), 0xFFFFFF, 0, 60);
          if (pages.isEmpty()) return false;
          thumbnail = *std::max_element(pages.begin(), pages.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
          return true;
        }, ProgramStage::kPatienceMs))
      return false;
    x.clickAt(thumbnail.center());
    stage.screenAtRest();
    for (int page = 0; page < 3; ++page) {
      x.xdotool({"key", "Page_Down"});
      stage.screenAtRest();
    }
    back();  // the preview
    back();  // the thread
    return home();
  }
};

void BM_SessionOfUse(benchmark::State& state) {
  const int rounds = std::max(1, qEnvironmentVariableIntValue("TOLVANE_SESSION_ROUNDS") ?: 3);
  const int stepSeconds = std::max(5, qEnvironmentVariableIntValue("TOLVANE_SESSION_STEP_SECONDS") ?: 20);
  const QString heaptrackFile = qEnvironmentVariable("TOLVANE_BENCH_HEAPTRACK");
  enterIsolatedFolders();
  for (auto _ : state) {
    ProgramStage stage;
    stage.meetings = true;
    SessionDriver driver{stage};
    if (const QString failure = stage.start(); !failure.isEmpty()) return skip(state, failure);
    seedJoinableMeetings(stage.backend);
    stage.backend.control("POST", QStringLiteral("/accounts/permissions"),
                          {{"user_id", 101}, {"permissions", {"sms.read", "sms.send", "teamchat.read"}}});
    stage.backend.control("POST", QStringLiteral("/messaging/demo"), {{"organization_id", 7}, {"user_id", 101}});
    stage.backend.control("POST", QStringLiteral("/fax/demo"), {{"org", 7}, {"user_id", 101}, {"deliver", false}});
    if (!stage.signIn()) return state.SkipWithError("Avery did not sign in");
    waitUntil([&] { return !stage.homeTabs().isEmpty(); }, ProgramStage::kPatienceMs);
    stage.screenAtRest();
    const qint64 pid = stage.program.processId();
    idle(10000);
    // TOLVANE_BENCH_MAPS=<prefix>: the program's maps at sign-in and at idle, for telling what grew.
    const QString mapsPrefix = qEnvironmentVariable("TOLVANE_BENCH_MAPS");
    const auto keepMaps = [&](const char* when) {
      if (mapsPrefix.isEmpty()) return;
      QFile maps(QStringLiteral("/proc/%1/smaps").arg(pid)), kept(mapsPrefix + QLatin1String(when));
      if (maps.open(QIODevice::ReadOnly) && kept.open(QIODevice::WriteOnly)) kept.write(maps.readAll());
    };
    keepMaps("sign_in.smaps");
    const Resident atSignIn = resident(pid);
    const double signIn = atSignIn.rss;
    double peak = signIn;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentMb(pid)); });
    sampler.start(250);
    QProcess heaptrack;
    if (!heaptrackFile.isEmpty()) {
      heaptrack.setProcessChannelMode(QProcess::ForwardedChannels);
      heaptrack.start(QStringLiteral("heaptrack"), {"-o", heaptrackFile, "-p", QString::number(pid)});
      idle(5000);
    }
    driver.meeting.sfu("script-join", {{"room", "sync-77"}, {"identity", "dana"}, {"name", "Dana"}, {"video", true},
                               {"width", 640}, {"height", 360}, {"fps", 15}, {"tone", 440}});
    const auto failed = [&](const char* step, int round) {
      sampler.stop();
      skip(state, QStringLiteral("round %1: %2; ").arg(round).arg(QLatin1String(step)) +
                      stage.evidence(QStringLiteral("bench_session_%1").arg(QLatin1String(step))).left(300));
    };
    for (int round = 1; round <= rounds; ++round) {
      if (!driver.call(stepSeconds)) return failed("call", round);
      if (!driver.chatWithPhotos(6)) return failed("chat", round);
      if (!driver.sitInMeeting(stepSeconds)) return failed("meeting", round);
      if (!driver.readFaxPages()) return failed("fax", round);
      state.counters["round" + std::to_string(round) + "_mb"] = residentMb(pid);
    }
    idle(30000);
    sampler.stop();
    const Resident atIdle = resident(pid);
    keepMaps("idle.smaps");
    state.counters["sign_in_mb"] = signIn;
    state.counters["peak_mb"] = peak;
    state.counters["idle_mb"] = atIdle.rss;
    // What a session could leave behind is anonymous memory (heap, arenas, buffers); the rest is mapped
    // files, the libraries and plug-ins the call and the meeting loaded, shared with other programs.
    state.counters["sign_in_anonymous_mb"] = atSignIn.anonymous;
    state.counters["idle_anonymous_mb"] = atIdle.anonymous;
    state.counters["idle_to_sign_in"] = atIdle.rss / signIn;
    state.counters["goal_idle_to_sign_in"] = 1.5;
    state.counters["rounds"] = rounds;
    if (qEnvironmentVariableIntValue("TOLVANE_BENCH_TRIM_PROBE") == 1) {
      QProcess::execute(QStringLiteral("gdb"), {"-p", QString::number(pid), "-batch", "-nx", "-ex",
                                                "call (int) malloc_trim(0)"});
      state.counters["trim_probe_returned_mb"] = atIdle.rss - residentMb(pid);
    }
    if (!heaptrackFile.isEmpty()) {
      ::kill(pid_t(pid), SIGKILL);
      heaptrack.waitForFinished(120000);
      continue;
    }
    stage.quit();
  }
  leaveIsolatedFolders();
}
BENCHMARK(BM_SessionOfUse)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

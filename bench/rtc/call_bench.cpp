// Two numbers of an established audio call between two peer connections of this layer over loopback:
// the mouth-to-ear latency (a click played into A's microphone, its arrival on B's speaker, both read on
// PulseAudio monitors), beside the same devices joined without a call; the CPU time the call costs per
// second beside a plain live opus encode and decode; and resident memory before, during and after a call,
// and after each of three calls in a row (heap and anonymous maps apart from mapped files, and how much of
// what is left is free heap the allocator keeps: what a malloc_trim hands back).

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <mutex>
#include <vector>

#include "../../tests/rtc/rtc_harness.h"
#include "bench/support/pipeline_cpu.h"
#include "platform/rtc/audio_device_pipe.h"

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::bench;

namespace {

// Finds click onsets (a loud sample after at least 100 ms of quiet) in a recorded sink monitor.
struct OnsetDetector {
  std::mutex mutex;
  std::vector<double> onsets;  // seconds of pipeline running time
  qint64 quietSamples = 0;
  static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<OnsetDetector*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const auto* s = reinterpret_cast<const qint16*>(map.data);
      const size_t n = map.size / 2;
      for (size_t i = 0; i < n; ++i) {
        if (std::abs(s[i]) > 3000) {
          if (self->quietSamples > 4800) {
            std::lock_guard lock(self->mutex);
            self->onsets.push_back(double(GST_BUFFER_PTS(buffer)) / GST_SECOND + double(i) / 48000);
          }
          self->quietSamples = 0;
        } else {
          ++self->quietSamples;
        }
      }
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }
};

rtc::SessionDescription gathered(rtc::PeerConnection& pc) {
  waitUntil([&] { return pc.iceGatheringState() == rtc::IceGatheringState::Complete; }, 10000);
  return *pc.localDescription();
}

struct Call {
  rtc::PeerConnection a{loopbackConfig()}, b{loopbackConfig()};
  Call() {
    a.addTrack(microphone(QStringLiteral("micA.monitor")));
    b.addTrack(microphone(QStringLiteral("micB.monitor")));
    runTask(a.setLocalDescription(runTask(a.createOffer())));
    runTask(b.setRemoteDescription(gathered(a)));
    runTask(b.setLocalDescription(runTask(b.createAnswer())));
    runTask(a.setRemoteDescription(gathered(b)));
    b.getReceivers().first()->track()->setOutput(QStringLiteral("spkB"));
    a.getReceivers().first()->track()->setOutput(QStringLiteral("spkA"));
    waitUntil([&] { return a.connectionState() == rtc::PeerConnectionState::Connected; }, 10000);
  }
};

PulseServer* pulse() {
  static PulseServer server(
      {QStringLiteral("module-null-sink sink_name=spkA"), QStringLiteral("module-null-sink sink_name=spkB"),
       QStringLiteral("module-null-sink sink_name=micA"), QStringLiteral("module-null-sink sink_name=micB")});
  return &server;
}

// Median delay from a click entering micA to its arrival on spkB, both read on the sinks' monitors, while
// `run` idles; clicks once a second.
double medianClickDelayMs(int ms) {
  OnsetDetector mouth, ear;
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "audiotestsrc is-live=true wave=ticks tick-interval=1000000000 volume=0.8 ! audioconvert ! pulsesink device=micA "
      "buffer-time=40000 latency-time=10000 "
      "pulsesrc device=micA.monitor buffer-time=40000 latency-time=10000 ! audioconvert ! audioresample ! "
      "audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=mouth sync=false "
      "pulsesrc device=spkB.monitor buffer-time=40000 latency-time=10000 ! audioconvert ! audioresample ! "
      "audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=ear sync=false",
      &error);
  if (!pipeline) return -1;
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &OnsetDetector::onSample;
  GstElement* m = gst_bin_get_by_name(GST_BIN(pipeline), "mouth");
  GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline), "ear");
  gst_app_sink_set_callbacks(GST_APP_SINK(m), &callbacks, &mouth, nullptr);
  gst_app_sink_set_callbacks(GST_APP_SINK(e), &callbacks, &ear, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  idle(ms);  // the span of audio a measurement listens to
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(m);
  gst_object_unref(e);
  gst_object_unref(pipeline);
  std::vector<double> delays;
  for (double t : mouth.onsets) {
    if (t < 4.0) continue;  // PulseAudio streams settle their latency in the first seconds
    for (double u : ear.onsets) {
      if (u > t && u - t < 0.9) {
        delays.push_back(u - t);
        break;
      }
    }
  }
  if (delays.empty()) return -1;
  std::sort(delays.begin(), delays.end());
  return delays[delays.size() / 2] * 1000;
}

void BM_MouthToEarLatency(benchmark::State& state) {
  if (!pulse()->ok()) return state.SkipWithError("no PulseAudio");
  double direct = -1, call = -1;
  for (auto _ : state) {
    {
      // The same devices joined without the call, through the capture and playback pipelines the layer
      // uses: what the devices cost on their own.
      auto speaker = rtc::AudioDevicePipe::playback(QStringLiteral("spkB"));
      auto microphone =
          rtc::AudioDevicePipe::capture(QStringLiteral("micA.monitor"), [&](GstBuffer* b) { speaker->push(b); });
      direct = medianClickDelayMs(10000);
    }
    Call c;
    call = medianClickDelayMs(10000);
  }
  if (direct < 0 || call < 0) return state.SkipWithError("no click arrived");
  // Both are printed, not their difference: PulseAudio sizes each stream's buffering by how the streams
  // meet, so the device-only bridge is not a baseline to subtract (it reads far above the call).
  state.counters["devices_only_ms"] = direct;
  state.counters["mouth_to_ear_ms"] = call;
}
BENCHMARK(BM_MouthToEarLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor a call's audio is held to: a live opus encode and decode of the same rate, in this process, in
// CPU milliseconds a second.
double plainPipelineCpuMsPerSecond(int ms) {
  gst_init(nullptr, nullptr);
  GError* error = nullptr;
  GstElement* pipeline =
      gst_parse_launch("audiotestsrc is-live=true ! opusenc ! opusdec ! fakesink sync=true", &error);
  if (!pipeline) {
    g_clear_error(&error);
    return -1;
  }
  return pipelineCpuMsPerSecond(pipeline, ms);
}

void BM_EstablishedCallCpu(benchmark::State& state) {
  if (!pulse()->ok()) return state.SkipWithError("no PulseAudio");
  const double plain = plainPipelineCpuMsPerSecond(5000);
  ToneSource toneA(QStringLiteral("micA"), 440), toneB(QStringLiteral("micB"), 880);
  Call call;
  idle(1000);
  const double before = cpuSeconds();
  for (auto _ : state) idle(5000);
  // Both ends run in this process: one end of the call costs half.
  const double perEnd = (cpuSeconds() - before) / 5.0 / 2.0 * 1000;
  state.counters["cpu_ms_per_s_per_end"] = perEnd;
  state.counters["plain_pipeline_ms_per_s"] = plain;
  if (plain > 0) state.counters["ratio_to_plain"] = perEnd / plain;
}
BENCHMARK(BM_EstablishedCallCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident memory of this process in MB.
double residentMb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}

// Resident memory over a call of TOLVANE_CALL_SECONDS (60 unless set; 600 for the ten-minute figure): its growth
// from the call's first seconds to its end, and what is left after hang-up beside the figure before the call.
void BM_CallResidentMemory(benchmark::State& state) {
  if (!pulse()->ok()) return state.SkipWithError("no PulseAudio");
  const int seconds = qEnvironmentVariableIntValue("TOLVANE_CALL_SECONDS") > 0
                          ? qEnvironmentVariableIntValue("TOLVANE_CALL_SECONDS") : 60;
  ToneSource toneA(QStringLiteral("micA"), 440), toneB(QStringLiteral("micB"), 880);
  idle(500);
  const double before = residentMb();
  double settled = -1, end = -1;
  for (auto _ : state) {
    auto call = std::make_unique<Call>();
    idle(5000);
    settled = residentMb();
    idle(seconds * 1000);
    end = residentMb();
  }
  idle(2000);
  state.counters["before_mb"] = before;
  state.counters["in_call_mb"] = end;
  state.counters["growth_in_call_mb"] = end - settled;
  state.counters["after_hangup_minus_before_mb"] = residentMb() - before;
}
BENCHMARK(BM_CallResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A field of /proc/self/smaps_rollup in MB (Rss, Anonymous, ...).
double rollupMb(const char* field) {
  QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
  if (!rollup.open(QIODevice::ReadOnly)) return -1;
  const auto m = QRegularExpression(QStringLiteral("\\n%1:\\s+(\\d+) kB").arg(QLatin1String(field)))
                     .match(QString::fromLatin1(rollup.readAll()));
  return m.hasMatch() ? m.captured(1).toDouble() / 1024.0 : -1;
}

// Three calls (TOLVANE_CALLS to change) of TOLVANE_CALL_SECONDS (20 unless set) in a row, each hung up: after each, the resident memory
// beside the figure before the first, its anonymous part (heap: what a call could leave behind) and its
// mapped files (plug-ins: loaded by the first call, once). After the third, what a malloc_trim still hands
// back is free heap the allocator kept.
void BM_CallsInARowMemory(benchmark::State& state) {
  if (!pulse()->ok()) return state.SkipWithError("no PulseAudio");
  const int seconds = qEnvironmentVariableIntValue("TOLVANE_CALL_SECONDS") > 0
                          ? qEnvironmentVariableIntValue("TOLVANE_CALL_SECONDS") : 20;
  const int calls = qEnvironmentVariableIntValue("TOLVANE_CALLS") > 0 ? qEnvironmentVariableIntValue("TOLVANE_CALLS") : 3;
  ToneSource toneA(QStringLiteral("micA"), 440), toneB(QStringLiteral("micB"), 880);
  idle(500);
  const double rss = rollupMb("Rss"), anonymous = rollupMb("Anonymous");
  for (auto _ : state) {
    for (int n = 1; n <= calls; ++n) {
      const std::string call_n = "call" + std::to_string(n) + "_";
      {
        auto call = std::make_unique<Call>();
        idle(seconds * 1000);
        state.counters[call_n + "in_call_mb"] = rollupMb("Rss");
        call->a.close();
        call->b.close();
        idle(1000);
      }
      idle(2000);
      const double r = rollupMb("Rss"), a = rollupMb("Anonymous");
      state.counters[call_n + "after_minus_before_mb"] = r - rss;
      state.counters[call_n + "anonymous_after_minus_before_mb"] = a - anonymous;
      state.counters[call_n + "files_after_minus_before_mb"] = (r - a) - (rss - anonymous);
    }
  }
#if defined(__GLIBC__)
  const double untrimmed = rollupMb("Rss");
  malloc_trim(0);
  state.counters["trim_after_calls_returned_mb"] = untrimmed - rollupMb("Rss");
#endif
}
BENCHMARK(BM_CallsInARowMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

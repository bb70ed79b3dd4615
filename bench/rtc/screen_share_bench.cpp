// The CPU a 1080p, 15 frames a second screen share costs, encoded to VP8 at real-time settings: the share's
// own source bin (X capture of a 2560x1440 virtual screen, scaled to fit 1920x1080) beside a plain pipeline
// doing the same work, measured in the same run. Something moves on the screen the whole time, so the
// encoder has work to do.

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <QProcess>

#include "bench/support/pipeline_cpu.h"
#include "platform/rtc/video_source.h"
#include "support/x_session.h"

using namespace tolvane;
using namespace tolvane::bench;

namespace {

// Real-time VP8 as a call sends it.
constexpr const char* kEncoder =
    "vp8enc deadline=1 cpu-used=8 end-usage=cbr target-bitrate=2500000 lag-in-frames=0 threads=4 ! fakesink";

GstElement* shareThroughSourceBin() {
  rtc::VideoSourceChoice choice;
  choice.kind = rtc::VideoSourceChoice::Kind::Screen;
  choice.maxWidth = 1920;
  choice.maxHeight = 1080;
  choice.maxFps = 15;
  QString error;
  GstElement* source = rtc::makeVideoSourceBin(choice, &error);
  GstElement* encoder = gst_parse_bin_from_description(kEncoder, TRUE, nullptr);
  if (!source || !encoder) return nullptr;
  GstElement* pipeline = gst_pipeline_new("share");
  gst_bin_add_many(GST_BIN(pipeline), source, encoder, nullptr);
  gst_element_link(source, encoder);
  return pipeline;
}

GstElement* plainShare() {
  return gst_parse_launch(
      (QByteArray("ximagesrc use-damage=false ! video/x-raw,framerate=15/1 ! videoscale ! videoconvert"
                  " ! video/x-raw,format=I420,width=1920,height=1080 ! ") +
       kEncoder)
          .constData(),
      nullptr);
}

void BM_ScreenShareCpu(benchmark::State& state) {
  test::XSession x(QSize(2560, 1440));
  if (!x.ok()) return state.SkipWithError("no X server");
  qputenv("DISPLAY", x.display().toUtf8());
  gst_init(nullptr, nullptr);
  QProcess motion;
  motion.setProcessEnvironment(x.environment());
  motion.start(QStringLiteral("gst-launch-1.0"),
               {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("is-live=true"),
                QStringLiteral("pattern=smpte"), QStringLiteral("horizontal-speed=8"), QStringLiteral("!"),
                QStringLiteral("video/x-raw,width=1600,height=900,framerate=30/1"), QStringLiteral("!"),
                QStringLiteral("ximagesink")});
  motion.waitForStarted(5000);
  idle(1000);

  GstElement* plainPipeline = plainShare();
  if (!plainPipeline) return state.SkipWithError("the plain pipeline cannot be built");
  const double plain = pipelineCpuMsPerSecond(plainPipeline, 5000);
  double share = 0;
  for (auto _ : state) {
    GstElement* pipeline = shareThroughSourceBin();
    if (!pipeline) return state.SkipWithError("the share cannot be built");
    share = pipelineCpuMsPerSecond(pipeline, 5000);
  }
  motion.kill();
  motion.waitForFinished(2000);
  state.counters["cpu_ms_per_s"] = share;
  state.counters["plain_pipeline_ms_per_s"] = plain;
  if (plain > 0) state.counters["ratio_to_plain"] = share / plain;
}
BENCHMARK(BM_ScreenShareCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The CPU a remote 720p30 video costs the receiving end: two peer connections of this layer over loopback,
// A sending its test pattern, B receiving it (SRTP, jitter buffer, VP8 decode), copying each picture into a
// QVideoFrame and handing it to a QVideoSink. Both run in this process, so the receiving end's share is the
// call's CPU with B receiving less the same call with B's receiving closed (A still encodes). Beside it, in
// the same run, the floor: a plain GStreamer pipeline decoding a 720p30 VP8 stream at its real rate.
// Then what a video view pays to paint one new 720p picture: our conversion beside Qt's toImage(), which
// goes through OpenGL where the platform has it (the program on X; run with QT_QPA_PLATFORM=xcb on a display
// to measure that) and through its CPU fallback offscreen.

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <QOpenGLContext>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <chrono>

#include "../../tests/rtc/rtc_harness.h"
#include "bench/support/cpu_clock.h"
#include "platform/rtc/video_picture.h"

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::bench;

namespace {

bool runToEnd(const QString& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
  if (!pipeline) {
    g_clear_error(&error);
    return false;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* end =
      gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
  if (end) gst_message_unref(end);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ok;
}

// CPU milliseconds a second of decoding `seconds` of 720p30 VP8 at its real rate (encoded beforehand,
// unbilled), into I420 as our receive branch does.
double floorCpuMsPerSecond(int seconds) {
  gst_init(nullptr, nullptr);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("720p30.webm"));
  const QString encode = QStringLiteral(
                             "videotestsrc num-buffers=%1 pattern=ball ! video/x-raw,width=1280,height=720,"
                             "framerate=30/1 ! vp8enc deadline=1 cpu-used=4 target-bitrate=1500000 ! webmmux ! "
                             "filesink location=%2")
                             .arg(seconds * 30)
                             .arg(file);
  if (!runToEnd(encode)) return -1;
  const double before = cpuSeconds();
  const bool decoded = runToEnd(QStringLiteral("filesrc location=%1 ! matroskademux ! vp8dec ! videoconvert ! "
                                               "video/x-raw,format=I420 ! fakesink sync=true")
                                    .arg(file));
  const double spent = cpuSeconds() - before;
  return decoded ? spent / seconds * 1000 : -1;
}

rtc::SessionDescription gathered(rtc::PeerConnection& pc) {
  waitUntil([&] { return pc.iceGatheringState() == rtc::IceGatheringState::Complete; }, 10000);
  return *pc.localDescription();
}

void exchange(rtc::PeerConnection& offerer, rtc::PeerConnection& answerer) {
  runTask(offerer.setLocalDescription(runTask(offerer.createOffer())));
  runTask(answerer.setRemoteDescription(gathered(offerer)));
  runTask(answerer.setLocalDescription(runTask(answerer.createAnswer())));
  runTask(offerer.setRemoteDescription(gathered(answerer)));
}

void BM_Remote720p30VideoCpu(benchmark::State& state) {
  const int seconds = 10;
  const double floor = floorCpuMsPerSecond(seconds);
  rtc::PeerConnection a(loopbackConfig()), b(loopbackConfig());
  a.addTrack(testPattern(1280, 720, 30));
  exchange(a, b);
  if (!waitUntil([&] { return b.connectionState() == rtc::PeerConnectionState::Connected; }, 15000))
    return state.SkipWithError("no call");
  const rtc::TransceiverPtr receiving = b.getTransceivers().first();
  PictureRecorder pictures(receiving->receiver()->track());
  idle(3000);  // the encoder settles its rate
  pictures.reset();
  double withVideo = 0;
  for (auto _ : state) {
    const double before = cpuSeconds();
    idle(seconds * 1000);
    withVideo = (cpuSeconds() - before) / seconds * 1000;
  }
  const double shown = double(pictures.frames()) / seconds;
  // The same call with B's receiving closed (the sender still encodes): what is left is the encoder's.
  receiving->setDirection(rtc::Direction::Inactive);
  exchange(b, a);
  idle(2000);
  const double before = cpuSeconds();
  idle(seconds * 1000);
  const double withoutVideo = (cpuSeconds() - before) / seconds * 1000;
  const double receive = withVideo - withoutVideo;
  state.counters["receive_cpu_ms_per_s"] = receive;
  state.counters["pictures_per_s"] = shown;
  state.counters["width"] = pictures.size().width();
  state.counters["floor_decode_ms_per_s"] = floor;
  // A loaded machine's sender makes fewer than 30 pictures a second: per picture is the fair comparison.
  if (shown > 0) state.counters["receive_ms_per_picture"] = receive / shown;
  if (floor > 0) state.counters["floor_ms_per_picture"] = floor / 30;
  if (floor > 0 && shown > 0) state.counters["ratio_to_floor_per_picture"] = (receive / shown) / (floor / 30);
  a.close();
  b.close();
  callPipelinesGone();
}
BENCHMARK(BM_Remote720p30VideoCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 720p picture as the receive branch hands it to the interface, different for each `seed`.
QVideoFrame picture720p(int seed) {
  QVideoFrame frame(QVideoFrameFormat(QSize(1280, 720), QVideoFrameFormat::Format_YUV420P));
  if (!frame.map(QVideoFrame::WriteOnly)) return {};
  for (int plane = 0; plane < 3; ++plane)
    for (int i = 0; i < frame.mappedBytes(plane); ++i) frame.bits(plane)[i] = uchar(i * 7 + plane * 31 + seed);
  frame.unmap();
  return frame;
}

// Real time of the conversion alone, each run a picture never converted before (Qt keeps a frame's image);
// the mean in milliseconds.
template <typename Convert>
double convertEach(benchmark::State& state, Convert convert) {
  double total = 0;
  int seed = 0;
  for (auto _ : state) {
    const QVideoFrame frame = picture720p(++seed);
    const auto start = std::chrono::steady_clock::now();
    const QImage image = convert(frame);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (image.isNull()) {
      state.SkipWithError("no image");
      return 0;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  return state.iterations() > 0 ? total / double(state.iterations()) * 1000 : 0;
}

double qtMsPerPicture = 0;

void BM_Picture720pQtToImage(benchmark::State& state) {
  QOpenGLContext gl;
  state.SetLabel(gl.create() ? "through OpenGL" : "CPU fallback, no OpenGL");
  qtMsPerPicture = convertEach(state, [](const QVideoFrame& frame) { return frame.toImage(); });
}
BENCHMARK(BM_Picture720pQtToImage)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Picture720pOurs(benchmark::State& state) {
  const double ours = convertEach(state, [](const QVideoFrame& frame) { return rtc::frameImage(frame); });
  if (ours > 0 && qtMsPerPicture > 0) state.counters["times_faster_than_toImage"] = qtMsPerPicture / ours;
}
BENCHMARK(BM_Picture720pOurs)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The meeting stage with nine remote participants on a 1280 x 720 stage, offscreen: how long one frame of
// the stage takes to draw, and how long a rebuild after a room change (a mute) takes with the frame that
// follows, both without pictures (the stage's own cost), and a frame of the stage with all nine tiles drawing a
// new 720p picture each (what video adds: each picture's conversion and scaling into its tile). Google
// Benchmark reports the CPU time beside the real time: the UI thread's, and for the streams the whole
// process's (streaming threads too).
//
// BM_StageNine720pTilesDrawing hands each view a 720p frame itself: the UI thread converts and scales each.
// BM_StageNine720pStreams/fitted:1 sends the pictures the way the room's do, a decoder's 720p I420 output into
// the receive branch's scaler (VideoFit, one small pipeline a tile standing for its receive branch) and from
// there through the track's renderer to the view, which asks for its own size; /fitted:0 is the same with no
// size asked, the pictures handed on at 720p as the branch did before it scaled. A frame is one new picture in
// every tile, waited for, then the stage drawn: its real time is what a stage of nine 720p tiles can show a
// second on the cores it is given (run under taskset for the 2-core figure).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "presentation/screens/meeting_room/meeting_participant_tile.h"
#include "presentation/screens/meeting_room/meeting_video_stage.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cstring>
#include <map>

#include "platform/rtc/video_fit.h"

namespace {

using namespace tolvane;

MeetingStageContent nineRemotes(bool muteFirst) {
  MeetingStageContent content;
  content.blank = false;
  for (int i = 0; i < 9; ++i) {
    RoomParticipant p;
    p.sid = QStringLiteral("PA_%1").arg(i);
    p.identity = QStringLiteral("user-%1").arg(i);
    p.name = QStringLiteral("Participant number %1").arg(i);
    p.tracks << TrackPublication{.sid = p.sid + QStringLiteral("-mic"), .type = TrackKind::Audio,
                                 .source = TrackSource::Microphone, .muted = muteFirst && i == 0};
    p.tracks << TrackPublication{.sid = p.sid + QStringLiteral("-cam"), .type = TrackKind::Video, .source = TrackSource::Camera};
    content.tiles << MeetingStageTile{p, p.name, false};
  }
  return content;
}

void BM_StageFrame(benchmark::State& state) {
  MeetingVideoStage stage;
  stage.resize(1280, 720);
  stage.setContent(nineRemotes(false));
  QImage frame(stage.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&frame);
    stage.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(frame.bits());
  }
}
BENCHMARK(BM_StageFrame)->Unit(benchmark::kMillisecond);

void BM_StageRebuildAndFrame(benchmark::State& state) {
  MeetingVideoStage stage;
  stage.resize(1280, 720);
  QImage frame(stage.size(), QImage::Format_ARGB32_Premultiplied);
  bool muted = false;
  const MeetingStageContent contents[] = {nineRemotes(false), nineRemotes(true)};
  for (auto _ : state) {
    muted = !muted;
    stage.setContent(contents[muted ? 1 : 0]);
    QPainter painter(&frame);
    stage.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(frame.bits());
  }
}
BENCHMARK(BM_StageRebuildAndFrame)->Unit(benchmark::kMillisecond);

// A 720p picture as the decoder hands it over (I420), a grey level and a bar that moves with `step`.
QVideoFrame picture720p(int step) {
  QVideoFrame frame(QVideoFrameFormat(QSize(1280, 720), QVideoFrameFormat::Format_YUV420P));
  frame.map(QVideoFrame::WriteOnly);
  for (int plane = 0; plane < frame.planeCount(); ++plane) {
    const int rows = plane == 0 ? 720 : 360;
    for (int y = 0; y < rows; ++y) {
      uchar* line = frame.bits(plane) + y * frame.bytesPerLine(plane);
      std::memset(line, plane == 0 ? 96 : 128, size_t(frame.bytesPerLine(plane)));
      if (plane == 0) std::memset(line + (step * 16) % 1200, 235, 64);
    }
  }
  frame.unmap();
  return frame;
}

// The nine remotes on `stage`, each with a remote video track that nothing decodes into (the bench hands the
// pictures over itself); the tiles' video views, which are nine unless something is wrong.
QList<MeetingVideoView*> nineRemoteViews(MeetingVideoStage& stage, std::map<QString, rtc::TrackPtr>& tracks) {
  MeetingStageContent content = nineRemotes(false);
  for (const MeetingStageTile& t : content.tiles)
    tracks[t.participant.sid + QStringLiteral("-cam")] =
        std::make_shared<rtc::MediaStreamTrack>(QStringLiteral("video"), rtc::MediaStreamTrack::Origin::Remote);
  content.video = [&tracks](const QString& sid) {
    const auto it = tracks.find(sid);
    return it == tracks.end() ? rtc::TrackPtr() : it->second;
  };
  stage.setContent(content);
  // Laid out and shown as on screen, so each view has its size before the pictures come.
  stage.show();
  QCoreApplication::processEvents();
  QList<MeetingVideoView*> views;
  for (MeetingParticipantTile* tile : stage.tiles())
    if (tile->videoView()) views << tile->videoView();
  return views;
}

void BM_StageNine720pTilesDrawing(benchmark::State& state) {
  MeetingVideoStage stage;
  stage.resize(1280, 720);
  std::map<QString, rtc::TrackPtr> tracks;
  const QList<MeetingVideoView*> views = nineRemoteViews(stage, tracks);
  if (views.size() != 9) {
    state.SkipWithError("the tiles have no video views");
    return;
  }
  const QVideoFrame pictures[] = {picture720p(0), picture720p(1)};
  QImage frame(stage.size(), QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  for (auto _ : state) {
    ++step;
    for (MeetingVideoView* view : views) view->videoSink()->setVideoFrame(pictures[step % 2]);
    QPainter painter(&frame);
    stage.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(frame.bits());
  }
  state.counters["pictures/s"] = benchmark::Counter(double(state.iterations()) * 9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StageNine720pTilesDrawing)->Unit(benchmark::kMillisecond);

// One tile's receive branch from the decoder on: appsrc (the decoder's 720p I420 pictures) ! VideoFit !
// appsink, handing each picture to the track's receiver as the call pipeline's appsink does.
class BranchStandIn {
 public:
  BranchStandIn(const rtc::TrackPtr& track, bool fitted) : track_(track) {
    pipeline_ = gst_pipeline_new(nullptr);
    src_ = gst_element_factory_make("appsrc", nullptr);
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420,width=1280,height=720,framerate=30/1");
    g_object_set(src_, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(caps);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, "max-buffers", 2u, "drop", TRUE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
      GstSample* sample = gst_app_sink_pull_sample(appsink);
      if (!sample) return GST_FLOW_OK;
      if (const auto receiver = static_cast<BranchStandIn*>(data)->track_->videoReceiver()) receiver->deliver(sample);
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_bin_add_many(GST_BIN(pipeline_), src_, sink, nullptr);
    fit_.addTo(GST_BIN(pipeline_));
    gst_element_link(src_, fit_.first());
    gst_element_link(fit_.last(), sink);
    if (fitted) {
      fit_.setShownSize(track->shownSize());
      follow_ = QObject::connect(track.get(), &rtc::MediaStreamTrack::shownSizeChanged, track.get(),
                                 [this] { fit_.setShownSize(track_->shownSize()); });
    }
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~BranchStandIn() {
    QObject::disconnect(follow_);
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  void push(GstBuffer* picture, int serial) {
    GstBuffer* buffer = gst_buffer_copy(picture);  // shares the memory: only the stamps are its own
    GST_BUFFER_PTS(buffer) = GstClockTime(serial) * GST_SECOND / 30;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
    gst_app_src_push_buffer(GST_APP_SRC(src_), buffer);
  }

 private:
  rtc::TrackPtr track_;
  rtc::VideoFit fit_;
  QMetaObject::Connection follow_;
  GstElement* pipeline_;
  GstElement* src_;
};

GstBuffer* gstPicture720p(int step) {
  const QVideoFrame frame = picture720p(step);
  QVideoFrame mapped(frame);
  mapped.map(QVideoFrame::ReadOnly);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 1280 * 720 * 3 / 2, nullptr);
  gsize offset = 0;
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? 1280 : 640, rows = plane == 0 ? 720 : 360;
    for (int y = 0; y < rows; ++y, offset += gsize(width))
      gst_buffer_fill(buffer, offset, mapped.bits(plane) + y * mapped.bytesPerLine(plane), gsize(width));
  }
  mapped.unmap();
  return buffer;
}

void BM_StageNine720pStreams(benchmark::State& state) {
  gst_init(nullptr, nullptr);
  const bool fitted = state.range(0) != 0;
  MeetingVideoStage stage;
  stage.resize(1280, 720);
  std::map<QString, rtc::TrackPtr> tracks;
  const QList<MeetingVideoView*> views = nineRemoteViews(stage, tracks);
  std::vector<std::unique_ptr<BranchStandIn>> branches;
  for (MeetingVideoView* view : views) branches.push_back(std::make_unique<BranchStandIn>(view->track(), fitted));
  if (views.size() != 9) return state.SkipWithError("the tiles have no video views");
  GstBuffer* pictures[] = {gstPicture720p(0), gstPicture720p(1)};
  QImage frame(stage.size(), QImage::Format_ARGB32_Premultiplied);
  int serial = 0;
  const auto oneFrame = [&] {
    ++serial;
    std::vector<int> before;
    for (MeetingVideoView* view : views) before.push_back(view->framesReceived());
    for (auto& branch : branches) branch->push(pictures[serial % 2], serial);
    for (size_t i = 0; i < size_t(views.size()); ++i)
      while (views[qsizetype(i)]->framesReceived() == before[i]) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QPainter painter(&frame);
    stage.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(frame.bits());
  };
  // The first pictures renegotiate each branch to its view's size.
  for (int i = 0; i < 5; ++i) oneFrame();
  for (auto _ : state) oneFrame();
  const QSize shown = views.first()->currentImage().size();
  state.counters["picture_w"] = shown.width();
  state.counters["picture_h"] = shown.height();
  branches.clear();
  for (GstBuffer* b : pictures) gst_buffer_unref(b);
}
BENCHMARK(BM_StageNine720pStreams)
    ->ArgName("fitted")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

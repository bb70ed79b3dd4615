// The meeting stage with nine remote participants on a 1280 x 720 stage, offscreen: how long one frame of
// the stage takes to draw, and how long a rebuild after a room change (a mute) takes with the frame that
// follows, both without pictures (the stage's own cost), and a frame of the stage with all nine tiles drawing a
// new 720p picture each (what video adds: each picture's conversion and scaling into its tile). Google
// Benchmark reports the CPU time beside the real time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "presentation/screens/meeting_room/meeting_participant_tile.h"
#include "presentation/screens/meeting_room/meeting_video_stage.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <cstring>
#include <map>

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

void BM_StageNine720pTilesDrawing(benchmark::State& state) {
  MeetingVideoStage stage;
  stage.resize(1280, 720);
  // Remote tracks that nothing decodes into: the bench hands each view its pictures itself.
  std::map<QString, rtc::TrackPtr> tracks;
  MeetingStageContent content = nineRemotes(false);
  for (const MeetingStageTile& t : content.tiles)
    tracks[t.participant.sid + QStringLiteral("-cam")] =
        std::make_shared<rtc::MediaStreamTrack>(QStringLiteral("video"), rtc::MediaStreamTrack::Origin::Remote);
  content.video = [&tracks](const QString& sid) {
    const auto it = tracks.find(sid);
    return it == tracks.end() ? rtc::TrackPtr() : it->second;
  };
  stage.setContent(content);
  QList<MeetingVideoView*> views;
  for (MeetingParticipantTile* tile : stage.tiles())
    if (tile->videoView()) views << tile->videoView();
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

}  // namespace

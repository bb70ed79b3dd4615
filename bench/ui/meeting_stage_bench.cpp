// The meeting stage with nine remote participants on a 1280 x 720 stage, offscreen: how long one frame of
// the stage takes to draw, and how long a rebuild after a room change (a mute) takes with the frame that
// follows. Google Benchmark reports the CPU time beside the real time. The tiles hold their video views but
// draw no frames yet, so this is the stage's own cost, the floor under what video will add.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "presentation/screens/meeting_room/meeting_video_stage.h"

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
    p.tracks << TrackPublication{.sid = p.sid + QStringLiteral("-mic"), .type = livekit::AUDIO,
                                 .source = livekit::MICROPHONE, .muted = muteFirst && i == 0};
    p.tracks << TrackPublication{.sid = p.sid + QStringLiteral("-cam"), .type = livekit::VIDEO, .source = livekit::CAMERA};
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

}  // namespace

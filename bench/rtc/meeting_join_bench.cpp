// How long a meeting join takes until a remote camera shows, for our room object and for LiveKit's own Node
// SDK (tools/rtc_node/join_time.mjs) in the same room of the media-server double on the same machine: each
// from the moment the client opens its signalling WebSocket to the first decoded picture of a scripted
// participant's camera. Every iteration makes a fresh room; our client joins it and leaves, then the SDK
// does. Both clients join only to receive, as a visitor does before turning on camera or microphone.
// One unmeasured join of each goes first, so that neither pays for loading its media libraries, and the SDK
// keeps one process for all its joins, as we keep ours. Like the media-layer tests whose harness it uses,
// the program runs in its own network namespace.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QVideoSink>
#include <memory>
#include <optional>

#include "doubles/sfu/node_participant.h"
#include "doubles/sfu/sfu_double.h"
#include "platform/rtc/video_renderer.h"
#include "rtc/rtc_harness.h"
#include "services/meetings/livekit_room.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Far beyond any join that works: a join that takes longer has failed.
constexpr int kGiveUpMs = 30000;

// Shared with the join, which may outlive a measurement that gave up on it.
struct JoinOutcome {
  bool failed = false;
  bool joined = false;
  QPointer<QEventLoop> wait;  // a failed join also ends the wait for a picture
};

QCoro::Task<> joinRoom(LiveKitRoom& room, QString url, QString token, std::shared_ptr<JoinOutcome> outcome) {
  try {
    QCoro::Task<> connecting = room.connect(std::move(url), std::move(token));
    co_await std::move(connecting);
    outcome->joined = true;
  } catch (const MediaRoomError&) {
    outcome->failed = true;
    if (outcome->wait) outcome->wait->quit();
  }
}

// Our join time in milliseconds; empty when the join failed or no picture came.
std::optional<double> ourJoinMs(SfuDouble& sfu, const QString& roomName) {
  const QString token = sfu.token(roomName, QStringLiteral("ours"));
  LiveKitRoom room(loopbackConfig());
  QVideoSink sink;
  rtc::RemoteVideoRenderer renderer;
  renderer.setVideoSink(&sink);
  QEventLoop loop;
  QElapsedTimer clock;
  std::optional<double> pictureMs;
  // Shown the way a participant tile shows it: a renderer on the track as soon as it is subscribed.
  QObject::connect(&room, &MediaRoom::trackSubscribed, &room, [&](const QString&, const TrackPublication& track) {
    if (track.type == TrackKind::Video && !renderer.track()) renderer.setTrack(room.videoTrack(track.sid));
  });
  QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&] {
    if (pictureMs) return;
    pictureMs = double(clock.nsecsElapsed()) / 1e6;
    loop.quit();
  });
  auto outcome = std::make_shared<JoinOutcome>();
  outcome->wait = &loop;
  QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);
  clock.start();
  // Eager: the WebSocket opens within this call.
  QCoro::Task<> joining = joinRoom(room, sfu.url(), token, outcome);
  if (!pictureMs && !outcome->failed) loop.exec();
  // The join itself ends once the publisher connection is up, which may come after the first picture.
  waitUntil([&] { return outcome->joined || outcome->failed; }, kGiveUpMs);
  if (outcome->joined) runTask(room.disconnect());
  return outcome->joined ? pictureMs : std::nullopt;
}

// The SDK's join time in milliseconds, as its script measured it; empty when the join failed.
std::optional<double> sdkJoinMs(JsonLineProcess& sdk, SfuDouble& sfu, const QString& roomName) {
  const QJsonObject reply = sdk.request({{QStringLiteral("cmd"), QStringLiteral("join")},
                                         {QStringLiteral("url"), sfu.url()},
                                         {QStringLiteral("token"), sfu.token(roomName, QStringLiteral("sdk"))}},
                                        kGiveUpMs + 5000);
  sdk.request({{QStringLiteral("cmd"), QStringLiteral("leave")}});
  if (!reply.contains(QStringLiteral("ms"))) return std::nullopt;
  return reply.value(QStringLiteral("ms")).toDouble();
}

void measureJoins(benchmark::State& state) {
  if (!NodeParticipant::installed()) return state.SkipWithError("the Node SDK is missing: run tools/setup");
  // libwebrtc gathers no candidate on a loopback interface.
  if (!NodeParticipant::addRoutableAddress()) return state.SkipWithError("no routable address in the namespace");
  SfuDouble sfu;
  if (!sfu.start()) return state.SkipWithError(sfu.output().toStdString().c_str());
  JsonLineProcess sdk(QStringLiteral("tools/rtc_node/join_time.mjs"), {}, QStringLiteral("node"));

  int serial = 0;
  // A fresh room with a camera in it; its camera stops when `round` is done with the room.
  const auto round = [&](const auto& measure) {
    const QString roomName = QStringLiteral("join-%1").arg(++serial);
    const QJsonObject camera{{QStringLiteral("room"), roomName}, {QStringLiteral("identity"), QStringLiteral("camera")}};
    QJsonObject publishing = camera;
    publishing.insert(QStringLiteral("video"), true);
    sfu.control(QStringLiteral("script-join"), publishing);
    const std::optional<double> ours = ourJoinMs(sfu, roomName);
    const std::optional<double> theirs = sdkJoinMs(sdk, sfu, roomName);
    sfu.control(QStringLiteral("script-leave"), camera);
    // Our closed connections' pipelines go by a queued delete: gone before the next join is timed.
    callPipelinesGone();
    return measure(ours, theirs);
  };
  if (!round([](const auto& ours, const auto& theirs) { return ours && theirs; }))
    return state.SkipWithError("the warm-up joins failed");

  double oursTotal = 0;
  double sdkTotal = 0;
  for (auto _ : state) {
    const bool measured = round([&](const auto& ours, const auto& theirs) {
      if (!ours || !theirs) return false;
      oursTotal += *ours;
      sdkTotal += *theirs;
      return true;
    });
    if (!measured) {
      state.SkipWithError("a join failed or showed no picture");
      break;
    }
  }
  if (state.error_occurred()) return;
  const auto iterations = double(state.iterations());
  state.counters["ours_ms"] = oursTotal / iterations;
  state.counters["sdk_ms"] = sdkTotal / iterations;
  state.counters["ours_to_sdk"] = oursTotal / sdkTotal;
}

// The time column is a whole round: the room made, both joins and both leaves.
void BM_MeetingJoinToFirstRemotePicture(benchmark::State& state) {
  enterIsolatedFolders();
  measureJoins(state);
  leaveIsolatedFolders();
}
BENCHMARK(BM_MeetingJoinToFirstRemotePicture)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

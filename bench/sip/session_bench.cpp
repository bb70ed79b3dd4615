// From `connect` to the INVITE on the wire (received by a scripted TLS WebSocket peer), beside the floor
// under it: creating the offer and gathering ICE candidates alone, with the same peer connection
// configuration and the same kind of local track. The rest of the difference is the session's own cost:
// building the request, its events, the transport.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "../../tests/rtc/rtc_harness.h"
#include "../../tests/sip/scripted_peer.h"
#include "support/test_environment.h"
#include "varrow/rtc_session/rtc_session.h"
#include "varrow/ua/ua.h"

using namespace varrow;
using tolvane::test::waitUntil;

namespace {

QVariantMap pcConfig() {
  return {{QStringLiteral("localAddresses"), QStringList{tolvane::test::kLoopbackAddress}}};
}

tolvane::rtc::StreamPtr microphoneStream() {
  auto stream = std::make_shared<tolvane::rtc::MediaStream>();
  stream->addTrack(tolvane::test::microphone(QStringLiteral("mic.monitor")));
  return stream;
}

// One agent connected to the scripted peer for the whole program; protocol time stands still.
struct Agent {
  ScopedVirtualClock clock;
  test::TestCertificates certificates;
  std::unique_ptr<test::TlsWebSocketServer> peer = test::startPeer(certificates);
  std::unique_ptr<UA> ua;
  Agent() {
    Settings settings = test::peerSettings(*peer, certificates, {.pingIntervalMs = 100000000});
    settings.register_ = false;
    ua = std::make_unique<UA>(settings);
    ua->start();
    waitUntil([&] { return ua->status() == UAStatus::ready && peer->connections == 1; });
  }
};

Agent& agent() {
  static Agent a;
  return a;
}

// Seconds from `connect` to the peer holding the INVITE; the call is then cancelled and cleared away.
double connectToInvite() {
  Agent& a = agent();
  const qsizetype before = a.peer->received.size();
  SessionOptions options;
  options.mediaStream = microphoneStream();
  options.pcConfig = pcConfig();
  QElapsedTimer timer;
  timer.start();
  auto session = a.ua->call("bob", options);
  const bool sent = waitUntil([&] { return a.peer->received.size() > before; }, 10000);
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  session->terminate();
  a.clock->advance(60000);  // the INVITE transaction's timers
  waitUntil([] { return false; }, 20);
  return sent ? seconds : -1;
}

// Seconds to create and set an offer and gather its candidates, with the same configuration and track.
double offerAndGathering() {
  QElapsedTimer timer;
  timer.start();
  tolvane::rtc::PeerConnection pc(tolvane::rtc::configurationFromMap(pcConfig()));
  const auto stream = microphoneStream();
  pc.addTrack(stream->tracks().first(), stream);
  tolvane::test::runTask(pc.setLocalDescription(tolvane::test::runTask(pc.createOffer())));
  const bool gathered =
      waitUntil([&] { return pc.iceGatheringState() == tolvane::rtc::IceGatheringState::Complete; }, 10000);
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  pc.close();
  waitUntil([] { return false; }, 20);
  return gathered ? seconds : -1;
}

void run(benchmark::State& state, double (*measure)()) {
  for (auto _ : state) {
    const double seconds = measure();
    if (seconds < 0) return state.SkipWithError("nothing arrived");
    state.SetIterationTime(seconds);
  }
}

void BM_ConnectToInviteOnWire(benchmark::State& state) { run(state, connectToInvite); }
void BM_OfferAndGatheringAlone(benchmark::State& state) { run(state, offerAndGathering); }
BENCHMARK(BM_ConnectToInviteOnWire)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OfferAndGatheringAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

double mean(double (*measure)(), int rounds) {
  double total = 0;
  for (int i = 0; i < rounds; ++i) total += measure();
  return total / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Back to back, so both see the same machine load (above 1: what the session adds to the media floor).
  const double call = mean(connectToInvite, 10), floor = mean(offerAndGathering, 10);
  std::printf("\n%-28s %10s\n%-28s %10.2f\n%-28s %10.2f\n%-28s %10.2f\n", "", "ms", "connect -> INVITE on wire",
              call * 1000, "offer + gathering alone", floor * 1000, "ratio", call / floor);
  return 0;
}

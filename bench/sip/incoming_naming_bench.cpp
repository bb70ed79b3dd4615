// Naming the queue of a ringing call from an INVITE of about 8 KB (a WebRTC offer with many candidates): the
// resolver runs on the UI thread while the call rings, once per hint, so its cost per INVITE is what counts.
#include <benchmark/benchmark.h>

#include "../../tests/services/sip/invite_text.h"
#include "services/sip/incoming_queue_naming.h"

using namespace tolvane;

namespace {

constexpr int kQueues = 40;

QueueAccount account() {
  QueueAccount a{{}, QueueAccount::identityUserParts(QStringLiteral("201"), QStringLiteral("nw"))};
  for (int i = 0; i < kQueues; ++i) {
    CallQueuesModel q;
    q.id = i + 1;
    q.name = QStringLiteral("Queue %1").arg(i);
    DidModel did;
    did.number = QStringLiteral("+1512555%1").arg(1000 + i);
    q.dids << did;
    a.queues << q;
  }
  return a;
}

QString offer() {
  QStringList sdp{QStringLiteral("v=0"), QStringLiteral("o=- 4611731400430051336 2 IN IP4 127.0.0.1"),
                  QStringLiteral("s=-"), QStringLiteral("t=0 0"),
                  QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111 63 9 0 8 13 110 126")};
  for (int i = 0; sdp.join(QStringLiteral("\r\n")).size() < 7400; ++i)
    sdp << QStringLiteral("a=candidate:%1 1 udp %2 192.0.2.%3 %4 typ host generation 0 network-id 1")
               .arg(842163049 + i)
               .arg(2122260223 - i)
               .arg(i % 250)
               .arg(50000 + i);
  return sdp.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// The worst case: nothing names a queue, so every step runs to its end.
void BM_QueueOfAnUnnamedInvite(benchmark::State& state) {
  const QueueAccount a = account();
  const QString raw = test::inviteText(QStringLiteral("\"Casey Doe\" <sip:+15550123@pbx.tolvane.test>"),
                                       QStringLiteral("<sip:201@tolvane.test>"),
                                       {QStringLiteral("Diversion: <sip:+15125559999@pbx.tolvane.test>")}, offer());
  const SipCallView call = test::inviteCall(raw);
  for (auto _ : state) {
    benchmark::DoNotOptimize(queueFromSipInvite(QStringLiteral("+15550123"), call.remoteDisplayName, call));
    benchmark::DoNotOptimize(resolveIncomingQueueName(a, std::nullopt, std::nullopt, std::nullopt, &call));
  }
  state.counters["invite_bytes"] = double(raw.toUtf8().size());
}
BENCHMARK(BM_QueueOfAnUnnamedInvite)->Unit(benchmark::kMicrosecond);

// The common case: the last queue's DID in To.
void BM_QueueOfAnInviteToAQueueDid(benchmark::State& state) {
  const QueueAccount a = account();
  const QString raw = test::inviteText(QStringLiteral("<sip:+15550123@pbx.tolvane.test>"),
                                       QStringLiteral("<sip:+15125551039@tolvane.test>"), {}, offer());
  const SipCallView call = test::inviteCall(raw);
  for (auto _ : state)
    benchmark::DoNotOptimize(resolveIncomingQueueName(a, std::nullopt, std::nullopt, std::nullopt, &call));
  state.counters["invite_bytes"] = double(raw.toUtf8().size());
}
BENCHMARK(BM_QueueOfAnInviteToAQueueDid)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

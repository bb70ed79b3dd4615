// The in-call monitors against real media and a real network path, inside the program's own network
// namespace (the media harness moves it there):
// - the microphone meter over a loopback call whose microphone is a tone played into a PulseAudio null
//   sink: it rises with the tone, falls to 0 in silence and while muted;
// - the network-quality probe against a voice host behind a TUN device whose far end answers each TCP
//   connection after a chosen delay (this kernel has no netem to delay a real listener), or never.

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cstring>

#include "../../rtc/rtc_harness.h"
#include "core/clock.h"
#include "core/config/app_config.h"
#include "services/sip/mic_level_service.h"
#include "services/sip/network_quality_service.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// --- Microphone meter ---

// The established call of the meter: a peer connection of the media layer.
class LoopbackMicCall final : public MicLevelCall {
 public:
  explicit LoopbackMicCall(rtc::PeerConnection& connection) : connection_(connection) {}
  bool hasActiveCall() const override { return true; }
  AppCallState callState() const override { return state; }
  bool hasPeerConnection() const override { return true; }
  QCoro::Task<rtc::StatsReports> stats() override { return connection_.getStats(); }

  AppCallState state{.status = CallStatus::Established};

 private:
  rtc::PeerConnection& connection_;
};

rtc::SessionDescription gathered(rtc::PeerConnection& pc) {
  EXPECT_TRUE(waitUntil([&] { return pc.iceGatheringState() == rtc::IceGatheringState::Complete; }, 10000));
  return *pc.localDescription();
}

TEST(MicrophoneMeter, FollowsAToneAndSilenceAndShowsNothingWhileMuted) {
  PulseServer pulse(QStringList{QStringLiteral("module-null-sink sink_name=micA"),
                                QStringLiteral("module-null-sink sink_name=micB")});
  ASSERT_TRUE(pulse.ok());
  ToneSource tone(QStringLiteral("micA"), 440);
  auto a = std::make_unique<rtc::PeerConnection>(loopbackConfig());
  auto b = std::make_unique<rtc::PeerConnection>(loopbackConfig());
  a->addTrack(microphone(QStringLiteral("micA.monitor")), std::make_shared<rtc::MediaStream>());
  b->addTrack(microphone(QStringLiteral("micB.monitor")), std::make_shared<rtc::MediaStream>());
  runTask(a->setLocalDescription(runTask(a->createOffer())));
  runTask(b->setRemoteDescription(gathered(*a)));
  runTask(b->setLocalDescription(runTask(b->createAnswer())));
  runTask(a->setRemoteDescription(gathered(*b)));
  ASSERT_TRUE(waitUntil([&] { return a->connectionState() == rtc::PeerConnectionState::Connected; }, 10000));

  auto owned = std::make_unique<LoopbackMicCall>(*a);
  LoopbackMicCall& call = *owned;
  MicLevelService meter(std::move(owned));
  meter.start();
  EXPECT_TRUE(waitUntil([&] { return meter.level.value() > 0.5; }, 5000)) << meter.level.value();

  pulse.setSinkVolume(QStringLiteral("micA"), 0);
  EXPECT_TRUE(waitUntil([&] { return meter.level.value() == 0.0; }, 5000)) << meter.level.value();

  pulse.setSinkVolume(QStringLiteral("micA"), 100);
  EXPECT_TRUE(waitUntil([&] { return meter.level.value() > 0.5; }, 5000)) << meter.level.value();
  call.state.isMuted = true;
  EXPECT_TRUE(waitUntil([&] { return meter.level.value() == 0.0; }, 2000)) << meter.level.value();
  call.state.isMuted = false;
  EXPECT_TRUE(waitUntil([&] { return meter.level.value() > 0.5; }, 5000)) << meter.level.value();

  meter.stop();
  EXPECT_EQ(meter.level.value(), 0.0);
  EXPECT_FALSE(meter.isSampling());
  a->close();
  b->close();
  callPipelinesGone();
}

// --- Network quality ---

// The far end of a TUN device: answers every TCP SYN with a SYN-ACK after `delayMs` (none: never), which
// is all a connect needs. Written by hand: nothing listens behind the device.
class DelayedSynAnswerer {
 public:
  static constexpr const char* kDevice = "nq0";
  static inline const QString kFarAddress = QStringLiteral("10.77.0.2");

  DelayedSynAnswerer() {
    fd_ = open("/dev/net/tun", O_RDWR | O_NONBLOCK);
    if (fd_ < 0) return;
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, kDevice, IFNAMSIZ - 1);
    if (ioctl(fd_, TUNSETIFF, &request) < 0) return;
    const QString device = QString::fromLatin1(kDevice);
    if (QProcess::execute("ip", {"addr", "add", "10.77.0.1/24", "dev", device}) != 0 ||
        QProcess::execute("ip", {"link", "set", device, "up"}) != 0)
      return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readPackets(); });
    ok_ = true;
  }
  ~DelayedSynAnswerer() {
    notifier_.reset();
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

  std::optional<int> delayMs = 0;
  int synsSeen = 0;

 private:
  void readPackets() {
    unsigned char packet[2048];
    for (;;) {
      const ssize_t size = read(fd_, packet, sizeof packet);
      if (size <= 0) return;
      answer(QByteArray(reinterpret_cast<const char*>(packet), static_cast<int>(size)));
    }
  }
  void answer(const QByteArray& packet) {
    const auto* p = reinterpret_cast<const unsigned char*>(packet.constData());
    if (packet.size() < 40 || (p[0] >> 4) != 4 || p[9] != 6) return;  // IPv4 TCP only
    const int ipHeader = (p[0] & 0x0f) * 4;
    if (packet.size() < ipHeader + 20) return;
    const unsigned char* tcp = p + ipHeader;
    const bool syn = tcp[13] & 0x02, ack = tcp[13] & 0x10;
    if (!syn || ack) return;
    ++synsSeen;
    if (!delayMs) return;
    QByteArray reply(40, '\0');
    auto* r = reinterpret_cast<unsigned char*>(reply.data());
    r[0] = 0x45;
    r[3] = 40;
    r[8] = 64;
    r[9] = 6;
    std::memcpy(r + 12, p + 16, 4);  // from the address the SYN went to
    std::memcpy(r + 16, p + 12, 4);
    put16(r, 10, checksum(r, 20, 0));
    unsigned char* t = r + 20;
    std::memcpy(t, tcp + 2, 2);  // ports swapped
    std::memcpy(t + 2, tcp, 2);
    put32(t, 4, 0x1000);
    put32(t, 8, get32(tcp, 4) + 1);
    t[12] = 5 << 4;
    t[13] = 0x12;  // SYN, ACK
    put16(t, 14, 65535);
    quint32 pseudo = 0;
    for (int i = 12; i < 20; i += 2) pseudo += (r[i] << 8) | r[i + 1];
    pseudo += 6 + 20;
    put16(t, 16, checksum(t, 20, pseudo));
    QTimer::singleShot(*delayMs, [this, reply] { [[maybe_unused]] auto n = write(fd_, reply.constData(), reply.size()); });
  }
  static quint16 checksum(const unsigned char* data, int size, quint32 sum) {
    for (int i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<quint16>(~sum);
  }
  static void put16(unsigned char* at, int offset, quint16 value) {
    at[offset] = value >> 8;
    at[offset + 1] = value & 0xff;
  }
  static void put32(unsigned char* at, int offset, quint32 value) {
    put16(at, offset, value >> 16);
    put16(at, offset + 2, value & 0xffff);
  }
  static quint32 get32(const unsigned char* at, int offset) {
    return (quint32(at[offset]) << 24) | (at[offset + 1] << 16) | (at[offset + 2] << 8) | at[offset + 3];
  }

  int fd_ = -1;
  bool ok_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
};

class ScriptedConnectivity final : public NetworkConnectivity {
 public:
  QCoro::Task<QStringList> check() override { co_return QStringList{network_kind::ethernet}; }
  void follow() override {}
  void report(const QStringList& kinds) { Q_EMIT changed(kinds); }
};

TEST(NetworkQuality, BarsDropWithAddedDelayAndFailuresAndComeBackWithTheNetwork) {
  DelayedSynAnswerer far;
  ASSERT_TRUE(far.ok());
  AppConfig config;
  config.sipWsHost = DelayedSynAnswerer::kFarAddress;
  AppConfig::setCurrent(config);
  ScopedVirtualClock clock;
  auto owned = std::make_unique<ScriptedConnectivity>();
  ScriptedConnectivity& connectivity = *owned;
  bool registered = true;
  NetworkQualityService quality(std::move(owned), [&] { return registered; });
  int probes = 0;
  QObject::connect(&quality.lastRttMs, &ObservableBase::changed, [&] { ++probes; });
  // The next 9-second probe, once the last one has answered: the probe's own time-out is on this clock too.
  auto probeWith = [&](std::optional<int> delay) {
    far.delayMs = delay;
    const int before = probes;
    clock->advance(NetworkQualityService::kProbeIntervalMs);
    if (!delay) {
      const int syns = far.synsSeen;
      EXPECT_TRUE(waitUntil([&] { return far.synsSeen > syns; }));
      clock->advance(NetworkQualityService::kConnectTimeoutMs);
    }
    EXPECT_TRUE(waitUntil([&] { return probes > before; }, 5000)) << "no probe answered";
  };

  quality.start();
  ASSERT_TRUE(waitUntil([&] { return quality.bars.value() == 3; }));
  EXPECT_TRUE(quality.qualityText.value().startsWith(QStringLiteral("Good · "))) << quality.qualityText.value().toStdString();
  EXPECT_TRUE(quality.qualityText.value().endsWith(QStringLiteral(" ms")));

  // The middle of the last three decides: one slow probe after a fast one is the larger of two.
  struct Step {
    std::optional<int> delayMs;
    int bars;
    QString text;  // the start of the text
  };
  const Step steps[] = {
      {200, 2, QStringLiteral("Medium · ")},  // ~0, 200
      {230, 2, QStringLiteral("Medium · ")},  // ~0, 200, 230
      {450, 2, QStringLiteral("Medium · ")},  // 200, 230, 450
      {480, 1, QStringLiteral("Poor · ")},    // 230, 450, 480
      {std::nullopt, 1, QStringLiteral("Poor · timeout")},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.delayMs ? QString::number(*step.delayMs).toStdString() : "no answer");
    probeWith(step.delayMs);
    EXPECT_EQ(quality.bars.value(), step.bars);
    EXPECT_TRUE(quality.qualityText.value().startsWith(step.text)) << quality.qualityText.value().toStdString();
  }
  EXPECT_EQ(quality.lastRttMs.value(), std::nullopt);

  // Losing the network empties the samples: back on it, one fast probe decides alone.
  connectivity.report({});
  EXPECT_EQ(quality.bars.value(), 0);
  EXPECT_EQ(quality.qualityText.value(), QStringLiteral("Offline"));
  far.delayMs = 0;
  connectivity.report({network_kind::wifi});
  EXPECT_TRUE(waitUntil([&] { return quality.bars.value() == 3; }));

  // Signed out of SIP: no probe, offline.
  registered = false;
  const int syns = far.synsSeen;
  clock->advance(NetworkQualityService::kProbeIntervalMs);
  EXPECT_EQ(quality.bars.value(), 0);
  EXPECT_EQ(quality.qualityText.value(), QStringLiteral("Offline"));
  EXPECT_EQ(far.synsSeen, syns);
}

}  // namespace

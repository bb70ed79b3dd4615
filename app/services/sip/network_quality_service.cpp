/*
 * Rates the connection to the voice host by timing TCP connections, and keeps the last known
 * network kinds. Connectivity answers and changes pass through one place, which stores the kinds,
 * tells listeners and, once started, either probes or goes offline. A probe adds its time to a
 * short list of samples, from which the bars and the text are worked out. Losing the network or
 * the registration empties that list and moves the generation on, so a measurement still under way
 * is dropped when it returns.
 */
#include "services/sip/network_quality_service.h"

#include "services/sip/interface_connectivity.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>

#include "core/config/app_config.h"
#include "core/async.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "services/sip/sip_service.h"

namespace tolvane {

namespace {

const QString kOffline = QStringLiteral("Offline");
// A failed probe counts as a time just past the last band, so one failure among three does not lower the
// bars while two give the lowest.
constexpr int kFailedProbeMs = 401;
constexpr int kSamplesKept = 3;

bool usable(const QStringList& kinds) {
  return std::any_of(kinds.begin(), kinds.end(), [](const QString& kind) {
    return kind == network_kind::mobile || kind == network_kind::wifi || kind == network_kind::ethernet ||
           kind == network_kind::vpn;
  });
}

}  // namespace

NetworkQualityService::NetworkQualityService()
    : NetworkQualityService(desktopConnectivity(), [] {
        // Asked anew at each check, not stored, because the registration can come and go between
        // probes.
        return SipService::instance().registrationStatus.value() == RegistrationStatus::Registered;
      }) {}

NetworkQualityService::NetworkQualityService(std::unique_ptr<NetworkConnectivity> connectivity,
                                             std::function<bool()> registered)
    : connectivity_(std::move(connectivity)), registered_(std::move(registered)) {}

NetworkQualityService::~NetworkQualityService() = default;

NetworkQualityService& NetworkQualityService::instance() {
  return Registry::instance().service<NetworkQualityService>();
}

void NetworkQualityService::start() {
  if (started_) return;
  // Set before the connectivity is read, because applyConnectivity() neither probes nor shows a
  // state until then. If the kinds are not known yet, the probe below only shows "Offline", and
  // the arriving answer starts the first real one.
  started_ = true;
  followConnectivity();
  timer_.start(kProbeIntervalMs, [this] { [[maybe_unused]] auto probing = probe(); }, true);
  [[maybe_unused]] auto probing = probe();
}

void NetworkQualityService::followConnectivity() {
  if (following_) return;
  following_ = true;
  [[maybe_unused]] auto reading = readInitialConnectivity();
  connect(connectivity_.get(), &NetworkConnectivity::changed, this, [this](const QStringList& kinds) {
    // NetworkManager signals changes of other properties too, so a repeated list is dropped here.
    // The comparison includes order: the same kinds in another order count as a change.
    if (lastKinds_ == kinds) return;
    applyConnectivity(kinds);
  });
  connect(connectivity_.get(), &NetworkConnectivity::failed, this, [](const QString& error) {
    logWarning(QStringLiteral("[NetworkQuality] connectivity stream error: ") + error, {.showStack = false});
  });
  connectivity_->follow();
}

QCoro::Task<> NetworkQualityService::readInitialConnectivity() {
  const QPointer<NetworkQualityService> self(this);
  try {
    QCoro::Task<QStringList> reading = connectivity_->check();
    const QStringList kinds = co_await std::move(reading);
    // A change reported meanwhile is newer than this answer.
    if (!self || lastKinds_) co_return;
    applyConnectivity(kinds);
  } catch (const std::exception& e) {
    if (!self) co_return;
    logWarning(QStringLiteral("[NetworkQuality] initial connectivity failed: ") + QString::fromUtf8(e.what()),
               {.showStack = false});
    // A change reported during the failed read already gave a valid state, which must stand.
    // Otherwise the kinds stay unknown and only the bars show "Offline".
    if (lastKinds_) co_return;
    connected_ = false;
    publishBars(0, kOffline);
  }
}

void NetworkQualityService::applyConnectivity(const QStringList& kinds) {
  lastKinds_ = kinds;
  connected_ = usable(kinds);
  Q_EMIT connectivityChanged(kinds);
  // Read but not measured yet: the bars wait for start().
  if (!started_) return;
  if (connected_) {
    [[maybe_unused]] auto probing = probe();
    return;
  }
  goOffline();
}

void NetworkQualityService::goOffline() {
  // A probe still under way measured the connection that is gone.
  probeGeneration_.next();
  samples_.clear();
  lastRttMs.set(std::nullopt);
  publishBars(0, kOffline);
}

QCoro::Task<> NetworkQualityService::probe() {
  if (!started_ || probing_ || showsOfflineWhenUnmeasurable()) co_return;
  probing_ = true;
  const QPointer<NetworkQualityService> self(this);
  const quint64 ticket = probeGeneration_.current();
  QCoro::Task<std::optional<int>> measuring = measureVoiceRttMs();
  const std::optional<int> rtt = co_await std::move(measuring);
  if (!self) co_return;
  // Released before the generation test, since a dropped result would otherwise block later probes
  // for good.
  probing_ = false;
  if (!probeGeneration_.isCurrent(ticket)) co_return;
  lastRttMs.set(rtt);
  samples_.append(rtt);
  while (samples_.size() > kSamplesKept) samples_.removeFirst();
  recomputeBars();
}

// Times the TCP handshake, including any name lookup that connectToHost() has to do. An empty
// outcome means connected; an error or the time limit gives none. The handlers are attached before
// connecting so that an early error is not missed.
QCoro::Task<std::optional<int>> NetworkQualityService::measureVoiceRttMs() {
  const QString host = AppConfig::current().sipWsHost;
  QTcpSocket socket;
  const Completion done;
  QObject::connect(&socket, &QTcpSocket::connected, &socket, [done] { done.complete(QString()); });
  QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket,
                   [done, &socket] { done.complete(socket.errorString()); });
  ClockTimer timeout;
  timeout.start(kConnectTimeoutMs, [done] { done.complete(QStringLiteral("connection timed out")); });
  // The network's own round trip, in real time: the program clock (virtual in tests) cannot stand in for it.
  QElapsedTimer stopwatch;
  stopwatch.start();
  socket.connectToHost(host, kVoicePort);
  const QVariant outcome = co_await done;
  const qint64 elapsed = stopwatch.elapsed();
  timeout.stop();
  socket.abort();
  const QString error = outcome.toString();
  if (!error.isEmpty()) {
    logDebug(QStringLiteral("[NetworkQuality] voice TCP probe failed: ") + error);
    co_return std::nullopt;
  }
  co_return static_cast<int>(elapsed);
}

bool NetworkQualityService::showsOfflineWhenUnmeasurable() {
  if (!connected_) {
    publishBars(0, kOffline);
    return true;
  }
  // Without a registration the samples start anew once it is back.
  if (!registered_()) {
    goOffline();
    return true;
  }
  return false;
}

void NetworkQualityService::recomputeBars() {
  // The registration may have gone while the probe was running; then the sample just added is
  // discarded with the others.
  if (showsOfflineWhenUnmeasurable()) return;
  const int value = barsFromSamples(samples_);
  const std::optional<int> rtt = lastRttMs.value();
  // The word comes from the middle sample but the time from the latest probe, so 42 ms, 50 ms and
  // then a failure show "Good · timeout".
  publishBars(value, qualityWord(value) + QStringLiteral(" · ") +
                         (rtt ? QString::number(*rtt) + QStringLiteral(" ms") : QStringLiteral("timeout")));
}

// Takes the middle of the sorted times: 42, 180 and a failure sort to 42, 180, 401, and 180 gives
// two bars. With two samples the slower one decides, so 42 and 200 also give two. No samples give
// one bar, as zero is kept for offline.
int NetworkQualityService::barsFromSamples(const QList<std::optional<int>>& samples) {
  if (samples.isEmpty()) return 1;
  QList<int> times;
  for (const std::optional<int>& sample : samples) times << sample.value_or(kFailedProbeMs);
  std::sort(times.begin(), times.end());
  const int middle = times.at(times.size() / 2);
  if (middle < 150) return 3;
  if (middle < 400) return 2;
  return 1;
}

QString NetworkQualityService::qualityWord(int value) {
  switch (std::clamp(value, 0, 3)) {
    case 1:
      return QStringLiteral("Poor");
    case 2:
      return QStringLiteral("Medium");
    case 3:
      return QStringLiteral("Good");
    default:
      return kOffline;
  }
}

void NetworkQualityService::publishBars(int value, const QString& text) {
  bars.set(std::clamp(value, 0, 3));
  qualityText.set(text);
}

}  // namespace tolvane

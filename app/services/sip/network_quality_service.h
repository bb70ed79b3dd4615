#pragma once

// How good the connection to the voice host is, as 0 to 3 bars and a short text ("Good · 42 ms"): a TCP
// connection to the host's SIP WebSocket port is timed every 9 seconds while the machine is on a network
// and SIP is registered, and the middle of the last three times gives the bars. The app bar, the drawer's
// profile card and the call bubble show them. It also holds the program's one view of the machine's
// networks: the "No Internet" bar and the calls' media recovery follow the kinds it reports.

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/observable.h"
#include "services/sip/network_connectivity.h"

namespace tolvane {

class NetworkQualityService : public QObject {
  Q_OBJECT
 public:
  static constexpr quint16 kVoicePort = 4443;
  static constexpr qint64 kProbeIntervalMs = 9000;
  static constexpr qint64 kConnectTimeoutMs = 5000;

  // NetworkManager on the system bus, the active account's SIP registration, the configured voice host.
  NetworkQualityService();
  NetworkQualityService(std::unique_ptr<NetworkConnectivity> connectivity, std::function<bool()> registered);
  ~NetworkQualityService() override;
  static NetworkQualityService& instance();

  Observable<int> bars{0};
  Observable<QString> qualityText{QStringLiteral("Offline")};
  Observable<std::optional<int>> lastRttMs;

  // Once per process: follows the connectivity and probes every 9 seconds from now on.
  void start();
  // Once per process: reads the connectivity and follows it, without probing (start() does this too).
  void followConnectivity();
  // The kinds last read (none yet: unknown).
  std::optional<QStringList> connectivity() const { return lastKinds_; }

  // The bars of the probe results (none: a failed probe), oldest first.
  static int barsFromSamples(const QList<std::optional<int>>& samples);
  static QString qualityWord(int bars);

 Q_SIGNALS:
  // The kinds of the networks in use changed (empty: none).
  void connectivityChanged(const QStringList& kinds);

 private:
  QCoro::Task<> readInitialConnectivity();
  void applyConnectivity(const QStringList& kinds);
  QCoro::Task<> probe();
  QCoro::Task<std::optional<int>> measureVoiceRttMs();
  // Nothing to measure (no usable network, or SIP not registered): "Offline" is shown and true returned.
  bool showsOfflineWhenUnmeasurable();
  void recomputeBars();
  void goOffline();
  void publishBars(int value, const QString& text);

  std::unique_ptr<NetworkConnectivity> connectivity_;
  std::function<bool()> registered_;
  QList<std::optional<int>> samples_;
  std::optional<QStringList> lastKinds_;
  bool started_ = false;
  bool following_ = false;
  bool probing_ = false;
  bool connected_ = false;
  // Moves on when the network or the registration goes: a probe begun before measured the old route.
  Generation probeGeneration_;
  ClockTimer timer_;
};

}  // namespace tolvane

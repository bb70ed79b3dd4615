/*
 * Decides from successive packet totals whether received audio has stalled, and adds up that total
 * from the statistics reports. The caller supplies the time and the suppressed flag with each
 * reading; the class keeps the last total, the time of last progress and the number of stalls
 * reported.
 */
#include "services/sip/inbound_audio_watchdog.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

std::optional<qint64> InboundAudioWatchdog::sample(qint64 packets, qint64 nowMs, bool suppressed) {
  const std::optional<qint64> previous = std::exchange(lastPackets_, packets);
  if (previous && packets > *previous) stallCount_ = 0;
  if (previous && packets == *previous && packets != 0 && !suppressed) {
    // The waits run 5, 10, 20, 40 and 80 s, then stay at 80 s until the total grows.
    const qint64 wait = kBaseIntervalMs << std::clamp(stallCount_, 0, kMaxDoublings);
    if (lastProgressAtMs_ && nowMs - *lastProgressAtMs_ >= wait) {
      ++stallCount_;
      // The next wait counts from this report, not from the last packet.
      lastProgressAtMs_ = nowMs;
      return wait;
    }
    return std::nullopt;
  }
  // A first, changed, zero or suppressed reading restarts the wait, so time spent on hold does not
  // count towards a stall.
  lastProgressAtMs_ = nowMs;
  return std::nullopt;
}

namespace {

// A count as the statistics give it: an integer, else a decimal number cut to its whole part.
std::optional<qint64> countOf(const QVariant& value) {
  const QString text = value.toString().trimmed();
  bool ok = false;
  const qint64 whole = text.toLongLong(&ok);
  if (ok) return whole;
  const double number = text.toDouble(&ok);
  // The bound lies below the largest qint64 (about 9.22e18), so the cast cannot overflow.
  if (!ok || !std::isfinite(number) || std::abs(number) >= 9.0e18) return std::nullopt;
  return static_cast<qint64>(std::trunc(number));
}

}  // namespace

std::optional<qint64> inboundAudioPackets(const rtc::StatsReports& reports) {
  std::optional<qint64> total;
  for (const rtc::StatsReport& report : reports) {
    if (report.type != QLatin1String("inbound-rtp")) continue;
    const QVariant kind = report.values.contains(QStringLiteral("kind")) ? report.values.value(QStringLiteral("kind"))
                                                                         : report.values.value(QStringLiteral("mediaType"));
    if (kind.isValid() && !kind.isNull() && kind.toString() != QLatin1String("audio")) continue;
    const std::optional<qint64> packets = countOf(report.values.value(QStringLiteral("packetsReceived")));
    if (!packets) continue;
    // The total gets a value with the first report that counts, which keeps "no reports" apart
    // from "0 packets".
    total = total.value_or(0) + *packets;
  }
  return total;
}

}  // namespace tolvane

#pragma once

// Notices a call whose received audio stopped: the inbound packet total read every second stays flat.
// The first stall is reported after 5 s; each further stall of the same flat total waits twice as long as
// the one before (at most 80 s), so a path that stays dead is not restarted every 5 s.

#include "platform/rtc/rtc_types.h"

#include <QtGlobal>

#include <optional>

namespace tolvane {

class InboundAudioWatchdog {
 public:
  static constexpr qint64 kBaseIntervalMs = 5'000;
  static constexpr int kMaxDoublings = 4;

  // One reading of the total at `nowMs`; the stall's wait in ms when one is reported. A total that never
  // rose above 0 never stalls, and neither does one read while `suppressed` (a held call, a recovery).
  std::optional<qint64> sample(qint64 packets, qint64 nowMs, bool suppressed);

 private:
  std::optional<qint64> lastPackets_;
  std::optional<qint64> lastProgressAtMs_;
  int stallCount_ = 0;
};

// The audio packets received over every "inbound-rtp" report of audio (or of no stated kind); none when no
// report counts.
std::optional<qint64> inboundAudioPackets(const rtc::StatsReports& reports);

}  // namespace tolvane

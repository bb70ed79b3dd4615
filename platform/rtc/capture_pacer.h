#pragma once

// When each block of captured audio goes on to the call. Sources with a long fixed latency hand their audio
// over in bursts (PulseAudio's sine source keeps 2 s and posts 2 s at a time); sent as it comes, a burst
// reaches the far end as a few packets a second that its jitter buffer mostly throws away. The pacer gives
// every block a running time right after the one before it, so the capture pipeline releases blocks at the
// pace of its clock whatever the delivery. A steady source stays at its own pace (each block is due at
// once), and a device whose clock runs faster than ours cannot build up delay without bound.

#include <cstdint>
#include <optional>

namespace tolvane::rtc {

class CapturePacer {
 public:
  // The most audio held ahead of the clock: more than the longest burst a sound server sends.
  static constexpr int64_t kMaxLeadNs = 3'000'000'000;
  // How long the delay must stay above kSlackNs before the excess is cut.
  static constexpr int64_t kWindowNs = 5'000'000'000;
  static constexpr int64_t kSlackNs = 60'000'000;

  // A block of `durationNs` arrived at running time `nowNs`: the running time it is due at, or none when it
  // is dropped.
  std::optional<int64_t> stamp(int64_t nowNs, int64_t durationNs);

 private:
  std::optional<int64_t> next_;
  int64_t windowStart_ = 0;
  std::optional<int64_t> minLead_;
  int64_t skip_ = 0;
};

}  // namespace tolvane::rtc

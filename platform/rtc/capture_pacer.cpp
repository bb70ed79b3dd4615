#include "platform/rtc/capture_pacer.h"

#include <algorithm>

namespace tolvane::rtc {

std::optional<int64_t> CapturePacer::stamp(int64_t nowNs, int64_t durationNs) {
  // Nothing queued, or the source fell behind: start again from now rather than send the gap at once.
  if (!next_ || *next_ < nowNs) {
    next_ = nowNs;
    windowStart_ = nowNs;
    minLead_.reset();
  }
  const int64_t lead = *next_ - nowNs;
  minLead_ = std::min(minLead_.value_or(lead), lead);
  // A whole window in which the queue never ran down: the device delivers faster than our clock runs.
  if (nowNs - windowStart_ >= kWindowNs) {
    if (*minLead_ > kSlackNs) skip_ = *minLead_ - kSlackNs;
    windowStart_ = nowNs;
    minLead_.reset();
  }
  if (skip_ > 0) {
    skip_ -= durationNs;
    return std::nullopt;
  }
  if (lead > kMaxLeadNs) return std::nullopt;
  const int64_t at = *next_;
  *next_ += durationNs;
  return at;
}

}  // namespace tolvane::rtc

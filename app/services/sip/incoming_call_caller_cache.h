#pragma once

// The best name known for the caller of the last incoming call, kept for three minutes so that a push, the
// realtime socket and the SIP INVITE agree on what the ringing call shows. Never fails its caller.

#include <QString>

#include <optional>

namespace tolvane {

struct IncomingCallCallerCache {
  static constexpr const char* kFileName = "incoming_call_caller_identity_v1.json";
  static constexpr qint64 kMaxAgeMs = 180'000;

  // A good name already cached for the number is not replaced by a number or by nothing.
  static void save(const std::optional<QString>& callId, const std::optional<QString>& callerName,
                   const std::optional<QString>& callerNumber);
  // The cached name when it is fresh and the numbers do not disagree; an expired file is deleted.
  static std::optional<QString> readDisplayName(const std::optional<QString>& callerNumber);
  static void clear();
};

}  // namespace tolvane

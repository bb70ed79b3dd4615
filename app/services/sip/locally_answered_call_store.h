#pragma once

// The calls answered on this device in the last fifteen minutes, so that an answered-elsewhere push for a
// call picked up here raises nothing. Never fails its caller.

#include <QString>

namespace tolvane {

struct NotificationData;

struct LocallyAnsweredCallStore {
  static constexpr const char* kFileName = "locally_answered_calls_v1.json";
  static constexpr int kMaxIds = 64;
  static constexpr qint64 kMaxAgeMs = 900'000;
  // An answer that recorded no id covers any notification for this long.
  static constexpr qint64 kIdlessWindowMs = 120'000;

  static void mark(const QString& callId);
  static bool wasAnsweredHere(const NotificationData& notification);
};

}  // namespace tolvane

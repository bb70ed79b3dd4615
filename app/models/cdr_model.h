#pragma once

// One call detail record. Its reader accepts the several shapes the call-record lists, the per-number
// history and the realtime event use: the other party's number and the recording address are searched
// under several keys.

#include "models/json_read.h"

namespace tolvane {

struct CdrModel {
  std::optional<qint64> id;
  std::optional<QString> phoneNumber;  // the other party
  std::optional<QString> direction;    // "inbound" / "outbound" in any case
  std::optional<QString> status;       // "answered" marks an answered call
  std::optional<DateTime> callStartTime;
  std::optional<DateTime> createdAt;
  std::optional<qint64> callDuration;  // seconds
  std::optional<double> callCharges;
  std::optional<QString> didNumber;
  std::optional<QString> extensionRoute;  // of the user the call belongs to
  std::optional<qint64> userId;
  std::optional<QString> recordingUrl;  // the first of recordingUrls
  QStringList recordingUrls;
  bool isStarred = false;
  bool isSpam = false;

  // Fails on a non-text date, a non-number "call_charges", a "did" or "user" that is not an object, and a
  // non-text "number" / "extension_route" inside them.
  static CdrModel fromJson(const Json& json);
  // The object elements of an array, in order. With an owner, records of other users are left out (records
  // that name no user stay). One failing element fails the whole list.
  static QList<CdrModel> listFromJson(const Json& value, std::optional<qint64> ownerUserId = std::nullopt);
  bool operator==(const CdrModel&) const = default;

  // The creation time; else the start time plus the duration when that is 1 s or more; else the start time.
  std::optional<DateTime> activityAt() const;
  bool isAnswered() const;
  bool isIncoming() const;
  bool isOutgoing() const;
  // "MM:SS" with at least two digits of minutes ("100:00"), "--:--" without a duration.
  QString formattedDuration() const;
  bool hasRecording() const { return !recordingUrls.isEmpty(); }
};

}  // namespace tolvane

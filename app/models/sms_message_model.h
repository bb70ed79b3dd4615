#pragma once

#include "models/json_read.h"

namespace tolvane {

// One message of an SMS conversation as the SMS endpoints return it, or a local entry being sent.
struct SmsMessageModel {
  std::optional<qint64> id;  // none for local entries
  std::optional<qint64> chatId;
  QString body;
  QString direction = QStringLiteral("outgoing");  // as received, not normalised
  std::optional<QString> status;                   // "queued", "sent", "failed"
  std::optional<DateTime> createdAt;
  std::optional<RawJson> metadata;

  // Fails on a non-text "status" or "created_at".
  static SmsMessageModel fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const SmsMessageModel&) const = default;

  bool isOutgoing() const { return direction == QLatin1String("outgoing"); }
  bool isFailed() const { return status == QLatin1String("failed"); }
};

}  // namespace tolvane

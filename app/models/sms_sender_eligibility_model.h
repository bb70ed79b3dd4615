#pragma once

#include <QMap>

#include "models/json_read.h"

namespace tolvane {

// Whether one of the organisation's numbers may send SMS.
struct SmsSenderEligibility {
  qint64 didId = -1;
  bool eligible = false;
  std::optional<QString> code;
  std::optional<QString> numberType;
  std::optional<QString> reason;

  static SmsSenderEligibility fromJson(qint64 didId, const Json& json);
  // The "eligibility" object of the reply's data: one entry per member whose key reads as an integer and
  // whose value is an object; a later member with the same id replaces an earlier one.
  static QMap<qint64, SmsSenderEligibility> mapFromResponse(const Json& data);
  bool operator==(const SmsSenderEligibility&) const = default;

  // Why sending is blocked: none when eligible, else the trimmed reason or the translated fallback text.
  std::optional<QString> blockingReason() const;
};

}  // namespace tolvane

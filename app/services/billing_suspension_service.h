#pragma once

// Recognises a backend refusal because billing for the account is suspended, and holds the one suspension
// the billing-suspended screen shows. Nothing is persisted.

#include "models/base_response_model.h"

#include <QString>

#include <optional>

namespace tolvane {

struct BillingSuspension {
  qint64 accountUserId = -1;
  QString message;
  QString reason;
  bool operator==(const BillingSuspension&) const = default;
};

class BillingSuspensionService {
 public:
  static BillingSuspensionService& instance();

  // A suspension when `body` says so ("billing_suspended": true, or "code": "BILLING_SUSPENDED").
  static std::optional<BillingSuspension> fromResponse(const std::optional<Json>& body,
                                                       std::optional<qint64> accountUserId);
  // Forgets `current` when it belongs to that account.
  void clearFor(std::optional<qint64> accountUserId);

  std::optional<BillingSuspension> current;
};

// Checks for a newer build when the shell is ready; this build has nothing to check.
class AppUpdateService {
 public:
  static AppUpdateService& instance();
  void checkForUpdate() {}
};

}  // namespace tolvane

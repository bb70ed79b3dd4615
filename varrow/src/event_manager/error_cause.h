#pragma once

#include <QString>

#include <optional>

namespace varrow {

// Why a call, a registration or the transport failed or ended.
struct ErrorCause {
  std::optional<int> status_code;
  QString cause;
  QString reason_phrase;

  // "Code: [0], Cause: disconnect, Reason: close by local"; a missing status code reads null.
  QString toString() const;
  bool operator==(const ErrorCause&) const = default;
};

}  // namespace varrow

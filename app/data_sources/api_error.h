#pragma once

// How a failed REST request is described: the kind of failure and the one user text shown for it.

#include "core/exception/data_exception.h"
#include "models/base_response_model.h"

#include <QString>

#include <optional>

namespace tolvane {

enum class ApiFailureKind {
  ConnectionTimeout,
  SendTimeout,
  ReceiveTimeout,
  BadCertificate,
  BadResponse,  // a reply arrived with a status outside 200..299
  Cancelled,
  ConnectionError,
  Unknown,
};

// Name of the kind as it appears in log lines ("connectionTimeout", ...).
QString apiFailureKindName(ApiFailureKind kind);

// The user text for a failed request: 413 first, then the body's field errors, its "message", a short plain
// text body, and finally a fixed text per failure kind. `body` is the decoded reply (a JSON value, or a JSON
// string holding the raw text); nullptr when there was no reply or no usable body. Translated.
QString formatApiError(ApiFailureKind kind, std::optional<int> status, const Json* body);

// The backend itself failed (5xx), as opposed to refusing the request: only then may the same request in
// another form get through.
inline bool isServerError(const DataException& e) { return e.code() >= 500 && e.code() <= 599; }

}  // namespace tolvane

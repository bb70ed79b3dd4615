/*
 * Renders an error cause as text; one arg() call fills all three places, so a "%3" inside the
 * cause stays literal.
 */
#include "varrow/event_manager/error_cause.h"

namespace varrow {

QString ErrorCause::toString() const {
  const QString code = status_code ? QString::number(*status_code) : QStringLiteral("null");
  return QStringLiteral("Code: [%1], Cause: %2, Reason: %3").arg(code, cause, reason_phrase);
}

}  // namespace varrow

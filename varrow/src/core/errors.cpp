/*
 * Builds a configuration error's message from the parameter name and an optional JSON value.
 */
#include "varrow/core/errors.h"

namespace varrow {
namespace {

QString configurationMessage(const QString& parameter, const std::optional<nlohmann::json>& value) {
  // An absent value differs from a JSON null, which is reported as "Invalid value null".
  if (!value) return QStringLiteral("Missing parameter: ") + parameter;
  return QStringLiteral("Invalid value ") + QString::fromStdString(value->dump()) + QStringLiteral(" for parameter \"") +
         parameter + QStringLiteral("\"");
}

}  // namespace

ConfigurationError::ConfigurationError(const QString& parameter, const std::optional<nlohmann::json>& value)
    : ErrorImpl(QStringLiteral("CONFIGURATION_ERROR"), configurationMessage(parameter, value)) {}

}  // namespace varrow

#include "models/base_response_model.h"

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"

#include <stdexcept>
#include <typeinfo>
#include <optional>
#include <variant>

namespace tolvane {
namespace {

int intOr(const Json& json, const char* key, int fallback) {
  auto it = json.find(key);
  // A number with a fraction is not an integer and takes the default.
  if (it == json.end() || !it->is_number_integer()) return fallback;
  return it->get<int>();
}

}  // namespace

Meta Meta::fromJson(const Json& json) {
  Meta m;
  m.currentPage = intOr(json, "current_page", 1);
  m.from = intOr(json, "from", 1);
  m.lastPage = intOr(json, "last_page", 1);
  auto it = json.find("path");
  if (it != json.end() && it->is_string()) m.path = QString::fromStdString(it->get<std::string>());
  m.perPage = intOr(json, "per_page", 10);
  m.to = intOr(json, "to", 1);
  m.total = intOr(json, "total", 0);
  return m;
}

Json Meta::toJson() const {
  Json j = Json::object();
  j["current_page"] = currentPage;
  j["from"] = from;
  j["last_page"] = lastPage;
  j["path"] = path.toStdString();
  j["per_page"] = perPage;
  j["to"] = to;
  j["total"] = total;
  return j;
}

void rethrowEnvelopeFailure(const std::exception& error) {
  // A conversion that raises a DataException of its own is an ordinary failure too: the caller sees the
  // envelope's parse failure, not the converter's text. Wrong types, failed casts and indexes out of range
  // are programming errors of the reading code.
  const bool programmingError = dynamic_cast<const Json::type_error*>(&error) ||
                                dynamic_cast<const Json::out_of_range*>(&error) ||
                                dynamic_cast<const std::bad_cast*>(&error) ||
                                dynamic_cast<const std::out_of_range*>(&error) ||
                                dynamic_cast<const std::bad_variant_access*>(&error) ||
                                dynamic_cast<const std::bad_optional_access*>(&error);
  const LogOptions options{.error = QString::fromUtf8(error.what()), .showStack = false};
  if (programmingError) {
    logError(QStringLiteral("[BaseResponse] Error parsing JSON response"), options);
    throw DataException(translate(QStringLiteral("Could not get the correct response")), -1);
  }
  logError(QStringLiteral("[BaseResponse] Failed to parse JSON response"), options);
  throw DataException(translate(QStringLiteral("Something went wrong")), -1);
}

}  // namespace tolvane

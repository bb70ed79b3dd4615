#include "models/base_response_model.h"

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "models/json_fields.h"

#include <stdexcept>
#include <typeinfo>
#include <optional>
#include <variant>

namespace tolvane {
namespace {

// Page numbers and counts: a number with a fraction is not an integer and takes the default.
struct PageInt {
  std::optional<int> read(const Json& o, std::string_view key, std::string_view) const {
    const Json* value = json::find(o, key);
    if (value == nullptr || !value->is_number_integer()) return std::nullopt;
    return value->get<int>();
  }
  Json write(int v) const { return v; }
};

constexpr auto kMetaFields = json::fields<Meta>(
    std::tuple{
        json::field("current_page", &Meta::currentPage, PageInt{}, 1),
        json::field("from", &Meta::from, PageInt{}, 1),
        json::field("last_page", &Meta::lastPage, PageInt{}, 1),
        json::field("path", &Meta::path, json::rules::text),
        json::field("per_page", &Meta::perPage, PageInt{}, 10),
        json::field("to", &Meta::to, PageInt{}, 1),
        json::field("total", &Meta::total, PageInt{}, 0),
    },
    "Meta");

}  // namespace

Meta Meta::fromJson(const Json& json) {
  return kMetaFields.read(json);
}

Json Meta::toJson() const {
  return kMetaFields.write(*this);
}

void rethrowEnvelopeFailure(const std::exception& error) {
  // A conversion that raises a DataException of its own is an ordinary failure too: the caller sees the
  // envelope's parse failure, not the converter's text. Wrong types, failed casts and indexes out of range
  // are programming errors of the reading code.
  const bool programmingError =
      dynamic_cast<const Json::type_error*>(&error) || dynamic_cast<const Json::out_of_range*>(&error) ||
      dynamic_cast<const std::bad_cast*>(&error) || dynamic_cast<const std::out_of_range*>(&error) ||
      dynamic_cast<const std::bad_variant_access*>(&error) || dynamic_cast<const std::bad_optional_access*>(&error);
  const LogOptions options{.error = QString::fromUtf8(error.what()), .showStack = false};
  if (programmingError) {
    logError(QStringLiteral("[BaseResponse] Error parsing JSON response"), options);
    throw DataException(translate(QStringLiteral("Could not get the correct response")), -1);
  }
  logError(QStringLiteral("[BaseResponse] Failed to parse JSON response"), options);
  throw DataException(translate(QStringLiteral("Something went wrong")), -1);
}

}  // namespace tolvane

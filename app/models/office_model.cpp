/*
 * Converts offices between JSON and the struct through one constant field table, which reading and
 * writing share, so a key changed there changes in both directions.
 */
#include "models/office_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

namespace rules = json::rules;
constexpr auto kOfficeFields = json::fields<OfficeModel>(
    std::tuple{
        json::field("id", &OfficeModel::id, rules::lenientInt, -1),
        json::field("name", &OfficeModel::name, rules::text),
        json::field("code", &OfficeModel::code, rules::text),
        json::field("is_default", &OfficeModel::isDefault, rules::flag),
    },
    "OfficeModel");

}  // namespace

OfficeModel OfficeModel::fromJson(const Json& j) {
  return kOfficeFields.read(j);
}

QList<OfficeModel> OfficeModel::listFromJson(const Json& value) {
  QList<OfficeModel> out;
  if (!value.is_array()) return out;
  for (const Json& element : value) {
    // Elements that are not objects are skipped, so the result can be shorter than the array: two
    // objects with a 3 between them give two offices.
    if (element.is_object()) out.append(fromJson(element));
  }
  return out;
}

Json OfficeModel::toJson() const {
  return kOfficeFields.write(*this);
}

}  // namespace tolvane

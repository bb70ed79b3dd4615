#include "models/office_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

namespace rules = json::rules;
using M = OfficeModel;
constexpr auto kFields = json::fields<M>(
    std::tuple{
        json::field("id", &M::id, rules::lenientInt, -1),
        json::field("name", &M::name, rules::text),
        json::field("code", &M::code, rules::text),
        json::field("is_default", &M::isDefault, rules::flag),
    },
    "OfficeModel");

}  // namespace

OfficeModel OfficeModel::fromJson(const Json& j) {
  return kFields.read(j);
}

QList<OfficeModel> OfficeModel::listFromJson(const Json& value) {
  QList<OfficeModel> out;
  if (!value.is_array()) return out;
  for (const Json& element : value) {
    if (element.is_object()) out.append(fromJson(element));
  }
  return out;
}

Json OfficeModel::toJson() const {
  return kFields.write(*this);
}

}  // namespace tolvane

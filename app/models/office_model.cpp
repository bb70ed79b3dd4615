#include "models/office_model.h"

namespace tolvane {

OfficeModel OfficeModel::fromJson(const Json& j) {
  OfficeModel m;
  m.id = json::lenientInt(j, "id").value_or(-1);
  m.name = json::text(j, "name");
  m.code = json::text(j, "code");
  m.isDefault = json::flag(j, "is_default");
  return m;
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
  Json j = Json::object();
  j["id"] = id;
  j["name"] = json::write(name);
  j["code"] = json::write(code);
  j["is_default"] = isDefault;
  return j;
}

}  // namespace tolvane

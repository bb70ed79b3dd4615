#include "models/role_model.h"

namespace tolvane {

QString RoleModel::normalizePermission(const QString& permission) {
  QString out;
  out.reserve(permission.size());
  for (QChar c : permission) {
    if (!c.isSpace()) out.append(c);
  }
  return out;
}

RoleModel RoleModel::fromJson(const Json& j) {
  RoleModel m;
  m.id = json::strictInt(j, "id").value_or(-1);
  m.name = json::text(j, "name");
  if (const Json* list = json::find(j, "permissions"); list != nullptr && list->is_array()) {
    for (const Json& element : *list) {
      if (element.is_string()) m.permissions.append(normalizePermission(json::toQString(element)));
    }
  }
  return m;
}

Json RoleModel::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = json::write(name);
  Json list = Json::array();
  for (const auto& p : permissions) list.push_back(p.toStdString());
  j["permissions"] = std::move(list);
  return j;
}

bool RoleModel::hasPermission(const QString& permission) const {
  const QString wanted = normalizePermission(permission);
  if (wanted.isEmpty()) return false;
  for (const auto& p : permissions) {
    if (normalizePermission(p) == wanted) return true;
  }
  return false;
}

}  // namespace tolvane

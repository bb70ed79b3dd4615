/*
 * Reads and writes a role and tests permission names against it. White space is removed both when
 * names are read and when they are compared, so spacing in a reply or in a caller's text cannot
 * change the outcome.
 */
#include "models/role_model.h"

#include "models/json_fields.h"

namespace tolvane {

QString RoleModel::normalizePermission(const QString& permission) {
  QString out;
  out.reserve(permission.size());
  for (QChar c : permission) {
    if (!c.isSpace()) out.append(c);
  }
  return out;
}

namespace {

// The text elements of an array, each without white space; other elements and a non-array are passed over.
struct Permissions {
  QStringList read(const Json& o, std::string_view key, std::string_view) const {
    QStringList out;
    if (const Json* list = json::find(o, key); list != nullptr && list->is_array()) {
      for (const Json& element : *list) {
        // An element of nothing but white space stays in the list as an empty string.
        if (element.is_string()) out.append(RoleModel::normalizePermission(json::toQString(element)));
      }
    }
    return out;
  }
};

namespace rules = json::rules;
constexpr auto kRoleFields = json::fields<RoleModel>(
    std::tuple{
        json::field("id", &RoleModel::id, rules::strictInt, -1),
        json::field("name", &RoleModel::name, rules::text),
        json::field("permissions", &RoleModel::permissions, Permissions{}),
    },
    "RoleModel");

}  // namespace

RoleModel RoleModel::fromJson(const Json& j) {
  return kRoleFields.read(j);
}

Json RoleModel::toJson() const {
  return kRoleFields.write(*this);
}

bool RoleModel::hasPermission(const QString& permission) const {
  const QString wanted = normalizePermission(permission);
  // Without this test a blank request would match an empty stored entry and be granted.
  if (wanted.isEmpty()) return false;
  for (const auto& p : permissions) {
    // The stored name is normalised again because permissions is a public field that can be filled
    // without fromJson.
    if (normalizePermission(p) == wanted) return true;
  }
  return false;
}

}  // namespace tolvane

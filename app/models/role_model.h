#pragma once

#include <QStringList>

#include "models/json_read.h"

namespace tolvane {

// The account's role. Permission names are dotted texts ("sms.read", "fax.send") kept without white space.
struct RoleModel {
  qint64 id = -1;
  QString name;
  QStringList permissions;

  static RoleModel fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const RoleModel&) const = default;

  // Both sides without white space, then compared exactly (case matters); an empty name never passes.
  bool hasPermission(const QString& permission) const;

  // The name with every run of white space removed.
  static QString normalizePermission(const QString& permission);
};

}  // namespace tolvane

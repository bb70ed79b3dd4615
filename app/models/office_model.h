#pragma once

#include "models/json_read.h"

namespace tolvane {

// One office of the organisation.
struct OfficeModel {
  qint64 id = -1;
  QString name;
  QString code;
  bool isDefault = false;

  static OfficeModel fromJson(const Json& json);
  // One office per object element of an array, in order; anything else gives an empty list.
  static QList<OfficeModel> listFromJson(const Json& value);
  Json toJson() const;
  bool operator==(const OfficeModel&) const = default;
};

}  // namespace tolvane

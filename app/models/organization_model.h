#pragma once

#include "models/did_model.h"

namespace tolvane {

// The account's organisation; its code is part of the account's SIP identity.
struct OrganizationModel {
  qint64 id = -1;
  QString name;
  QString code;
  bool active = false;
  QList<DidModel> organizationDids;
  QList<DidModel> faxDids;

  // Fails on an "organizationDids" array holding a non-object ("faxDids" skips those).
  static OrganizationModel fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const OrganizationModel&) const = default;

  struct Changes {
    std::optional<QList<DidModel>> faxDids;
    std::optional<QList<DidModel>> organizationDids;
  };
  OrganizationModel copyWith(const Changes& changes) const;
};

}  // namespace tolvane

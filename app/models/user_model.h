#pragma once

// A signed-in account as the sign-in and profile replies give it. It carries the account's two secrets,
// the API token and the SIP password: `toJson` keeps them for the session store, `toJsonWithoutSecrets`
// is the form for anything that leaves the machine or reaches a log.

#include "models/call_queues_model.h"
#include "models/office_model.h"
#include "models/organization_model.h"
#include "models/role_model.h"

namespace tolvane {

struct UserModel {
  qint64 id = -1;
  qint64 organizationId = -1;
  std::optional<qint64> roleId;
  std::optional<qint64> tariffId;
  QString name;
  QString email;
  QString apiToken;           // secret: the bearer token
  QString softphonePassword;  // secret: the SIP password
  bool isSuperAdmin = false;
  QString agentState = QStringLiteral("online");
  bool active = false;
  double accountBalance = 0.0;
  RawJson internalExtensionGroup;
  RawJson externalExtensionGroup;
  QString extensionRoute;  // with the organisation's code, the account's SIP identity
  RawJson context;
  RawJson sipServer;
  qint64 userRanking = 0;
  QString timezone = QStringLiteral("UTC");  // IANA name
  qint64 callGroupRank = 0;
  std::optional<DateTime> createdAt;
  std::optional<DateTime> updatedAt;
  std::optional<qint64> createdBy;
  std::optional<qint64> updatedBy;
  std::optional<OrganizationModel> organization;
  std::optional<RoleModel> role;
  QList<CallQueuesModel> callQueues;
  QList<DidModel> dids;  // the account's own numbers
  bool allowPushNotifications = false;
  std::optional<qint64> activeOfficeId;
  QList<OfficeModel> offices;
  bool needsOfficeSelection = false;

  // Fails on a non-number "account_balance", a non-object "organization" or "role", a "call_queues" or
  // "dids" array holding a non-object, and on failures of the nested readers.
  static UserModel fromJson(const Json& json);
  Json toJson() const;
  // The same members less "token" and "softphone_password".
  Json toJsonWithoutSecrets() const;
  bool operator==(const UserModel&) const = default;

  // A value given replaces the field; none leaves it as it was (these fields cannot be cleared by a copy).
  struct Changes {
    std::optional<qint64> activeOfficeId;
    std::optional<QString> apiToken;
    std::optional<bool> needsOfficeSelection;
    std::optional<QList<OfficeModel>> offices;
    std::optional<OrganizationModel> organization;
  };
  UserModel copyWith(const Changes& changes) const;

  // The office whose id is `activeOfficeId`, else the default office, else the first; none without offices.
  std::optional<OfficeModel> activeOffice() const;
};

}  // namespace tolvane

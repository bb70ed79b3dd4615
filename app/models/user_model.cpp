#include "models/user_model.h"

namespace tolvane {

UserModel UserModel::fromJson(const Json& j) {
  constexpr std::string_view rec = "UserModel";
  UserModel m;
  m.id = json::lenientInt(j, "id").value_or(-1);
  m.roleId = json::lenientInt(j, "role_id");
  m.tariffId = json::lenientInt(j, "tariff_id");
  m.name = json::text(j, "name");
  m.email = json::text(j, "email");
  m.apiToken = json::text(j, "token");
  m.softphonePassword = json::text(j, "softphone_password");
  m.isSuperAdmin = json::flag(j, "is_super_admin");
  m.agentState = json::text(j, "agent_state", QStringLiteral("online"));
  m.active = json::flag(j, "active");
  if (const Json* balance = json::find(j, "account_balance"); !json::missing(balance)) {
    if (!balance->is_number()) json::failRead(rec, "account_balance", "a number");
    m.accountBalance = balance->get<double>();
  }
  m.internalExtensionGroup = json::raw(j, "internal_extension_group");
  m.externalExtensionGroup = json::raw(j, "external_extension_group");
  m.extensionRoute = json::text(j, "extension_route");
  m.context = json::raw(j, "context");
  m.sipServer = json::raw(j, "sip_server");
  m.userRanking = json::lenientInt(j, "user_ranking").value_or(0);
  m.timezone = json::text(j, "timezone", QStringLiteral("UTC"));
  m.callGroupRank = json::lenientInt(j, "call_group_rank").value_or(0);
  m.createdAt = json::lenientDate(j, "created_at");
  m.updatedAt = json::lenientDate(j, "updated_at");
  m.createdBy = json::lenientInt(j, "created_by");
  m.updatedBy = json::lenientInt(j, "updated_by");
  if (const Json* org = json::find(j, "organization"); !json::missing(org)) {
    if (!org->is_object()) json::failRead(rec, "organization", "an object");
    m.organization = OrganizationModel::fromJson(*org);
  }
  if (const Json* role = json::find(j, "role"); !json::missing(role)) {
    if (!role->is_object()) json::failRead(rec, "role", "an object");
    m.role = RoleModel::fromJson(*role);
  }
  m.callQueues =
      json::objectList<CallQueuesModel>(j, "call_queues", json::NonObjects::Fail, rec, CallQueuesModel::fromJson);
  m.dids = json::objectList<DidModel>(j, "dids", json::NonObjects::Fail, rec, DidModel::fromJson);
  m.allowPushNotifications = json::flag(j, "allow_push_notifications");
  m.activeOfficeId = json::lenientInt(j, "active_office_id");
  if (const Json* offices = json::find(j, "offices")) m.offices = OfficeModel::listFromJson(*offices);
  m.needsOfficeSelection = json::flag(j, "needs_office_selection");

  // The nested organisation stands in for a missing or unusable "organization_id".
  const auto orgId = json::lenientInt(j, "organization_id");
  if (orgId && *orgId >= 1) {
    m.organizationId = *orgId;
  } else if (m.organization && m.organization->id >= 1) {
    m.organizationId = m.organization->id;
  } else {
    m.organizationId = -1;
  }
  return m;
}

Json UserModel::toJson() const {
  using json::write;
  Json j = Json::object();
  j["id"] = id;
  j["organization_id"] = organizationId;
  j["role_id"] = write(roleId);
  j["tariff_id"] = write(tariffId);
  j["name"] = write(name);
  j["email"] = write(email);
  j["token"] = write(apiToken);
  j["softphone_password"] = write(softphonePassword);
  j["is_super_admin"] = isSuperAdmin;
  j["agent_state"] = write(agentState);
  j["active"] = active;
  j["account_balance"] = accountBalance;
  j["internal_extension_group"] = write(internalExtensionGroup);
  j["external_extension_group"] = write(externalExtensionGroup);
  j["extension_route"] = write(extensionRoute);
  j["context"] = write(context);
  j["sip_server"] = write(sipServer);
  j["user_ranking"] = userRanking;
  j["timezone"] = write(timezone);
  j["call_group_rank"] = callGroupRank;
  j["created_at"] = write(createdAt);
  j["updated_at"] = write(updatedAt);
  j["created_by"] = write(createdBy);
  j["updated_by"] = write(updatedBy);
  j["organization"] = write(organization);
  j["role"] = write(role);
  j["call_queues"] = write(callQueues);
  j["dids"] = write(dids);
  j["allow_push_notifications"] = allowPushNotifications;
  j["active_office_id"] = write(activeOfficeId);
  j["offices"] = write(offices);
  j["needs_office_selection"] = needsOfficeSelection;
  return j;
}

Json UserModel::toJsonWithoutSecrets() const {
  Json j = toJson();
  j.erase("token");
  j.erase("softphone_password");
  return j;
}

UserModel UserModel::copyWith(const Changes& changes) const {
  UserModel m = *this;
  if (changes.activeOfficeId) m.activeOfficeId = *changes.activeOfficeId;
  if (changes.apiToken) m.apiToken = *changes.apiToken;
  if (changes.needsOfficeSelection) m.needsOfficeSelection = *changes.needsOfficeSelection;
  if (changes.offices) m.offices = *changes.offices;
  if (changes.organization) m.organization = *changes.organization;
  return m;
}

std::optional<OfficeModel> UserModel::activeOffice() const {
  if (offices.isEmpty()) return std::nullopt;
  if (activeOfficeId) {
    for (const auto& office : offices) {
      if (office.id == *activeOfficeId) return office;
    }
  }
  for (const auto& office : offices) {
    if (office.isDefault) return office;
  }
  return offices.first();
}

}  // namespace tolvane

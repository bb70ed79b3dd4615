#include "models/user_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

namespace rules = json::rules;
using M = UserModel;
constexpr auto kFields = json::fields<M>(
    std::tuple{
        json::field("id", &M::id, rules::lenientInt, -1),
        json::field("organization_id", &M::organizationId, rules::lenientInt, -1),
        json::field("role_id", &M::roleId, rules::lenientInt),
        json::field("tariff_id", &M::tariffId, rules::lenientInt),
        json::field("name", &M::name, rules::text),
        json::field("email", &M::email, rules::text),
        json::field("token", &M::apiToken, rules::text),
        json::field("softphone_password", &M::softphonePassword, rules::text),
        json::field("is_super_admin", &M::isSuperAdmin, rules::flag),
        json::field("agent_state", &M::agentState, rules::optionalText, "online"),
        json::field("active", &M::active, rules::flag),
        json::field("account_balance", &M::accountBalance, rules::requiredReal, 0.0),
        json::field("internal_extension_group", &M::internalExtensionGroup, rules::raw),
        json::field("external_extension_group", &M::externalExtensionGroup, rules::raw),
        json::field("extension_route", &M::extensionRoute, rules::text),
        json::field("context", &M::context, rules::raw),
        json::field("sip_server", &M::sipServer, rules::raw),
        json::field("user_ranking", &M::userRanking, rules::lenientInt, 0),
        json::field("timezone", &M::timezone, rules::optionalText, "UTC"),
        json::field("call_group_rank", &M::callGroupRank, rules::lenientInt, 0),
        json::field("created_at", &M::createdAt, rules::lenientDate),
        json::field("updated_at", &M::updatedAt, rules::lenientDate),
        json::field("created_by", &M::createdBy, rules::lenientInt),
        json::field("updated_by", &M::updatedBy, rules::lenientInt),
        json::field("organization", &M::organization, rules::requiredRecord<OrganizationModel>),
        json::field("role", &M::role, rules::requiredRecord<RoleModel>),
        json::field("call_queues", &M::callQueues, rules::list<CallQueuesModel>(json::NonObjects::Fail)),
        json::field("dids", &M::dids, rules::list<DidModel>(json::NonObjects::Fail)),
        json::field("allow_push_notifications", &M::allowPushNotifications, rules::flag),
        json::field("active_office_id", &M::activeOfficeId, rules::lenientInt),
        json::field("offices", &M::offices, rules::list<OfficeModel>(json::NonObjects::Skip)),
        json::field("needs_office_selection", &M::needsOfficeSelection, rules::flag),
    },
    "UserModel");

}  // namespace

UserModel UserModel::fromJson(const Json& j) {
  UserModel m = kFields.read(j);
  // The nested organisation stands in for a missing or unusable "organization_id"; it reads after the id.
  if (m.organizationId < 1) m.organizationId = m.organization && m.organization->id >= 1 ? m.organization->id : -1;
  return m;
}

Json UserModel::toJson() const {
  return kFields.write(*this);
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

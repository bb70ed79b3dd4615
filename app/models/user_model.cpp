/*
 * Converts a signed-in account between JSON and UserModel through one field table that serves both
 * directions. Reading adds a step the table cannot express: the organisation id may come from the
 * nested organisation. The form without secrets is the full output with two keys taken out, so a
 * new table entry shows up in both forms. Copies and the office lookup return values and leave the
 * account itself unchanged.
 */
#include "models/user_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

namespace rules = json::rules;
// A new secret added here must also be erased in toJsonWithoutSecrets. The list rules differ: a
// non-object in "offices" is skipped, while one in "call_queues" or "dids" fails the whole read.
constexpr auto kUserFields = json::fields<UserModel>(
    std::tuple{
        json::field("id", &UserModel::id, rules::lenientInt, -1),
        json::field("organization_id", &UserModel::organizationId, rules::lenientInt, -1),
        json::field("role_id", &UserModel::roleId, rules::lenientInt),
        json::field("tariff_id", &UserModel::tariffId, rules::lenientInt),
        json::field("name", &UserModel::name, rules::text),
        json::field("email", &UserModel::email, rules::text),
        json::field("token", &UserModel::apiToken, rules::text),
        json::field("softphone_password", &UserModel::softphonePassword, rules::text),
        json::field("is_super_admin", &UserModel::isSuperAdmin, rules::flag),
        json::field("agent_state", &UserModel::agentState, rules::optionalText, "online"),
        json::field("active", &UserModel::active, rules::flag),
        json::field("account_balance", &UserModel::accountBalance, rules::requiredReal, 0.0),
        json::field("internal_extension_group", &UserModel::internalExtensionGroup, rules::raw),
        json::field("external_extension_group", &UserModel::externalExtensionGroup, rules::raw),
        json::field("extension_route", &UserModel::extensionRoute, rules::text),
        json::field("context", &UserModel::context, rules::raw),
        json::field("sip_server", &UserModel::sipServer, rules::raw),
        json::field("user_ranking", &UserModel::userRanking, rules::lenientInt, 0),
        json::field("timezone", &UserModel::timezone, rules::optionalText, "UTC"),
        json::field("call_group_rank", &UserModel::callGroupRank, rules::lenientInt, 0),
        json::field("created_at", &UserModel::createdAt, rules::lenientDate),
        json::field("updated_at", &UserModel::updatedAt, rules::lenientDate),
        json::field("created_by", &UserModel::createdBy, rules::lenientInt),
        json::field("updated_by", &UserModel::updatedBy, rules::lenientInt),
        json::field("organization", &UserModel::organization, rules::requiredRecord<OrganizationModel>),
        json::field("role", &UserModel::role, rules::requiredRecord<RoleModel>),
        json::field("call_queues", &UserModel::callQueues, rules::list<CallQueuesModel>(json::NonObjects::Fail)),
        json::field("dids", &UserModel::dids, rules::list<DidModel>(json::NonObjects::Fail)),
        json::field("allow_push_notifications", &UserModel::allowPushNotifications, rules::flag),
        json::field("active_office_id", &UserModel::activeOfficeId, rules::lenientInt),
        json::field("offices", &UserModel::offices, rules::list<OfficeModel>(json::NonObjects::Skip)),
        json::field("needs_office_selection", &UserModel::needsOfficeSelection, rules::flag),
    },
    "UserModel");

}  // namespace

UserModel UserModel::fromJson(const Json& j) {
  UserModel m = kUserFields.read(j);
  // The nested organisation stands in for a missing or unusable "organization_id"; it reads after the id.
  if (m.organizationId < 1) m.organizationId = m.organization && m.organization->id >= 1 ? m.organization->id : -1;
  // By here organizationId is either at least 1 or exactly -1. An "organization_id" of 0 with a
  // nested organisation of id 7 gives 7; with no nested organisation it gives -1.
  return m;
}

Json UserModel::toJson() const {
  return kUserFields.write(*this);
}

Json UserModel::toJsonWithoutSecrets() const {
  Json j = toJson();
  // These are the JSON keys of the table, not the member names (the member is apiToken). Erasing
  // an absent key does nothing, so a key renamed in the table must be renamed here too or the
  // secret stays in the output.
  j.erase("token");
  j.erase("softphone_password");
  return j;
}

UserModel UserModel::copyWith(const Changes& changes) const {
  UserModel m = *this;
  // Each test asks whether a value was given, not whether it is true or non-empty, so false for
  // needsOfficeSelection or an empty office list is still applied.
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
    // An id that matches no office is not an error: the search goes on to the default. With active
    // id 5 and offices 3 and 4, where 4 is the default, the result is 4.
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

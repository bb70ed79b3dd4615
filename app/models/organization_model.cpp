/*
 * Reads and writes an organisation with its two number lists through one shared field table, and
 * makes copies in which either list can be swapped.
 */
#include "models/organization_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

namespace rules = json::rules;
// The -1 beside "id" matches the struct's own default, so keep the two in step.
constexpr auto kOrganizationFields = json::fields<OrganizationModel>(
    std::tuple{
        json::field("id", &OrganizationModel::id, rules::lenientInt, -1),
        json::field("name", &OrganizationModel::name, rules::text),
        json::field("code", &OrganizationModel::code, rules::text),
        json::field("active", &OrganizationModel::active, rules::flag),
        json::field("organizationDids", &OrganizationModel::organizationDids,
                    rules::list<DidModel>(json::NonObjects::Fail)),
        json::field("faxDids", &OrganizationModel::faxDids, rules::list<DidModel>(json::NonObjects::Skip)),
    },
    "OrganizationModel");

}  // namespace

OrganizationModel OrganizationModel::fromJson(const Json& j) {
  return kOrganizationFields.read(j);
}

Json OrganizationModel::toJson() const {
  return kOrganizationFields.write(*this);
}

// A list absent from changes keeps the current one, while a present but empty list replaces it, so
// passing an empty list clears the numbers. The other fields are carried over as they are.
OrganizationModel OrganizationModel::copyWith(const Changes& changes) const {
  OrganizationModel m = *this;
  if (changes.faxDids) m.faxDids = *changes.faxDids;
  if (changes.organizationDids) m.organizationDids = *changes.organizationDids;
  return m;
}

}  // namespace tolvane

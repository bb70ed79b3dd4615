#include "models/organization_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

namespace rules = json::rules;
using M = OrganizationModel;
constexpr auto kFields = json::fields<M>(
    std::tuple{
        json::field("id", &M::id, rules::lenientInt, -1),
        json::field("name", &M::name, rules::text),
        json::field("code", &M::code, rules::text),
        json::field("active", &M::active, rules::flag),
        json::field("organizationDids", &M::organizationDids, rules::list<DidModel>(json::NonObjects::Fail)),
        json::field("faxDids", &M::faxDids, rules::list<DidModel>(json::NonObjects::Skip)),
    },
    "OrganizationModel");

}  // namespace

OrganizationModel OrganizationModel::fromJson(const Json& j) {
  return kFields.read(j);
}

Json OrganizationModel::toJson() const {
  return kFields.write(*this);
}

OrganizationModel OrganizationModel::copyWith(const Changes& changes) const {
  OrganizationModel m = *this;
  if (changes.faxDids) m.faxDids = *changes.faxDids;
  if (changes.organizationDids) m.organizationDids = *changes.organizationDids;
  return m;
}

}  // namespace tolvane

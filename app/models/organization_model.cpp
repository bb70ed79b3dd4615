#include "models/organization_model.h"

namespace tolvane {

OrganizationModel OrganizationModel::fromJson(const Json& j) {
  constexpr std::string_view rec = "OrganizationModel";
  OrganizationModel m;
  m.id = json::lenientInt(j, "id").value_or(-1);
  m.name = json::text(j, "name");
  m.code = json::text(j, "code");
  m.active = json::flag(j, "active");
  m.organizationDids =
      json::objectList<DidModel>(j, "organizationDids", json::NonObjects::Fail, rec, DidModel::fromJson);
  m.faxDids = json::objectList<DidModel>(j, "faxDids", json::NonObjects::Skip, rec, DidModel::fromJson);
  return m;
}

Json OrganizationModel::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = json::write(name);
  j["code"] = json::write(code);
  j["active"] = active;
  j["organizationDids"] = json::write(organizationDids);
  j["faxDids"] = json::write(faxDids);
  return j;
}

OrganizationModel OrganizationModel::copyWith(const Changes& changes) const {
  OrganizationModel m = *this;
  if (changes.faxDids) m.faxDids = *changes.faxDids;
  if (changes.organizationDids) m.organizationDids = *changes.organizationDids;
  return m;
}

}  // namespace tolvane

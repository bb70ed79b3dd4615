#include "models/did_model.h"

namespace tolvane {
namespace {

// true, 1 (integer or real), or a text that reads "true" or "1" once trimmed and lower-cased.
bool outboundFlag(const Json* value) {
  if (value == nullptr) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() == 1.0;
  if (value->is_string()) {
    const QString t = json::toQString(*value).trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("1");
  }
  return false;
}

}  // namespace

ProviderModel ProviderModel::fromJson(const Json& j) {
  constexpr std::string_view rec = "ProviderModel";
  ProviderModel m;
  m.id = json::strictInt(j, "id").value_or(-1);
  m.prefix = json::text(j, "prefix");
  m.name = json::text(j, "name");
  m.description = json::optionalText(j, "description");
  m.service = json::text(j, "service");
  m.config = json::objectOrNone(j, "config");
  m.active = json::flag(j, "active");
  m.createdAt = json::dateText(j, "created_at", rec);
  m.updatedAt = json::dateText(j, "updated_at", rec);
  m.createdBy = json::strictInt(j, "created_by");
  m.updatedBy = json::strictInt(j, "updated_by");
  return m;
}

Json ProviderModel::toJson() const {
  using json::write;
  Json j = Json::object();
  j["id"] = id;
  j["prefix"] = write(prefix);
  j["name"] = write(name);
  j["description"] = write(description);
  j["service"] = write(service);
  j["config"] = write(config);
  j["active"] = active;
  j["created_at"] = write(createdAt);
  j["updated_at"] = write(updatedAt);
  j["created_by"] = write(createdBy);
  j["updated_by"] = write(updatedBy);
  return j;
}

UserDidsModel UserDidsModel::fromJson(const Json& j) {
  constexpr std::string_view rec = "UserDidsModel";
  UserDidsModel m;
  m.id = json::strictInt(j, "id").value_or(-1);
  m.userId = json::strictInt(j, "user_id").value_or(-1);
  m.didId = json::strictInt(j, "did_id").value_or(-1);
  m.active = json::flag(j, "active");
  const Json* assigned = json::find(j, "assigned_at");
  if (json::missing(assigned)) {
    m.assignedAt = DateTime::now();
  } else {
    std::optional<DateTime> parsed;
    if (assigned->is_string()) parsed = DateTime::parse(std::string_view(assigned->get_ref<const std::string&>()));
    if (!parsed) json::failRead(rec, "assigned_at", "a date-time text");
    m.assignedAt = *parsed;
  }
  m.unassignedAt = json::dateText(j, "unassigned_at", rec);
  m.createdAt = json::dateText(j, "created_at", rec);
  m.updatedAt = json::dateText(j, "updated_at", rec);
  m.createdBy = json::strictInt(j, "created_by");
  m.updatedBy = json::strictInt(j, "updated_by");
  return m;
}

Json UserDidsModel::toJson() const {
  using json::write;
  Json j = Json::object();
  j["id"] = id;
  j["user_id"] = userId;
  j["did_id"] = didId;
  j["active"] = active;
  j["assigned_at"] = write(assignedAt);
  j["unassigned_at"] = write(unassignedAt);
  j["created_at"] = write(createdAt);
  j["updated_at"] = write(updatedAt);
  j["created_by"] = write(createdBy);
  j["updated_by"] = write(updatedBy);
  return j;
}

DidModel DidModel::fromJson(const Json& j) {
  constexpr std::string_view rec = "DidModel";
  DidModel m;
  m.id = json::strictInt(j, "id").value_or(-1);
  m.organizationId = json::strictInt(j, "organization_id").value_or(-1);
  m.purchasedByOrganizationId = json::strictInt(j, "purchased_by_organization_id");
  m.providerId = json::strictInt(j, "provider_id").value_or(-1);
  m.config = json::objectOrNone(j, "config");
  m.number = json::text(j, "number");
  m.brandName = json::optionalText(j, "brand_name");
  m.status = json::text(j, "status");
  m.operatorId = json::strictInt(j, "operator_id");
  m.purchasedDate = json::dateText(j, "purchased_date", rec);
  m.setupCost = json::optionalReal(j, "setup_cost");
  m.mrcCost = json::optionalReal(j, "mrc_cost");
  m.buyingRate = json::optionalReal(j, "buying_rate");
  m.sellingRate = json::optionalReal(j, "selling_rate");
  m.active = json::flag(j, "active");
  m.createdAt = json::dateText(j, "created_at", rec);
  m.updatedAt = json::dateText(j, "updated_at", rec);
  m.createdBy = json::strictInt(j, "created_by");
  m.updatedBy = json::strictInt(j, "updated_by");
  if (const Json* p = json::find(j, "provider"); p != nullptr && p->is_object())
    m.provider = ProviderModel::fromJson(*p);
  m.userDids = json::objectList<UserDidsModel>(j, "user_dids", json::NonObjects::Fail, rec, UserDidsModel::fromJson);
  m.outboundDisabled = json::objectOrNone(j, "outbound_disabled");
  return m;
}

Json DidModel::toJson() const {
  using json::write;
  Json j = Json::object();
  j["id"] = id;
  j["organization_id"] = organizationId;
  j["purchased_by_organization_id"] = write(purchasedByOrganizationId);
  j["provider_id"] = providerId;
  j["config"] = write(config);
  j["number"] = write(number);
  j["brand_name"] = write(brandName);
  j["status"] = write(status);
  j["operator_id"] = write(operatorId);
  j["purchased_date"] = write(purchasedDate);
  j["setup_cost"] = write(setupCost);
  j["mrc_cost"] = write(mrcCost);
  j["buying_rate"] = write(buyingRate);
  j["selling_rate"] = write(sellingRate);
  j["active"] = active;
  j["created_at"] = write(createdAt);
  j["updated_at"] = write(updatedAt);
  j["created_by"] = write(createdBy);
  j["updated_by"] = write(updatedBy);
  j["provider"] = write(provider);
  j["user_dids"] = write(userDids);
  j["outbound_disabled"] = write(outboundDisabled);
  return j;
}

bool DidModel::isFaxOutboundDisabled() const {
  if (!outboundDisabled) return false;
  return outboundFlag(json::find(outboundDisabled->value, "fax"));
}

}  // namespace tolvane

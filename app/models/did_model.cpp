#include "models/did_model.h"

#include "models/json_fields.h"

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

// Absent or null is none; anything but a text that parses as a date fails the read.
struct RequiredDate {
  std::optional<DateTime> read(const Json& o, std::string_view key, std::string_view record) const {
    const Json* value = json::find(o, key);
    if (json::missing(value)) return std::nullopt;
    std::optional<DateTime> parsed;
    if (value->is_string()) parsed = DateTime::parse(std::string_view(value->get_ref<const std::string&>()));
    if (!parsed) json::failRead(record, key, "a date-time text");
    return parsed;
  }
};

namespace rules = json::rules;

constexpr auto kProviderFields = json::fields<ProviderModel>(
    std::tuple{
        json::field("id", &ProviderModel::id, rules::strictInt, -1),
        json::field("prefix", &ProviderModel::prefix, rules::text),
        json::field("name", &ProviderModel::name, rules::text),
        json::field("description", &ProviderModel::description, rules::optionalText),
        json::field("service", &ProviderModel::service, rules::text),
        json::field("config", &ProviderModel::config, rules::objectOrNone),
        json::field("active", &ProviderModel::active, rules::flag),
        json::field("created_at", &ProviderModel::createdAt, rules::dateText),
        json::field("updated_at", &ProviderModel::updatedAt, rules::dateText),
        json::field("created_by", &ProviderModel::createdBy, rules::strictInt),
        json::field("updated_by", &ProviderModel::updatedBy, rules::strictInt),
    },
    "ProviderModel");

constexpr auto kUserDidsFields = json::fields<UserDidsModel>(
    std::tuple{
        json::field("id", &UserDidsModel::id, rules::strictInt, -1),
        json::field("user_id", &UserDidsModel::userId, rules::strictInt, -1),
        json::field("did_id", &UserDidsModel::didId, rules::strictInt, -1),
        json::field("active", &UserDidsModel::active, rules::flag),
        json::field("assigned_at", &UserDidsModel::assignedAt, RequiredDate{}, &DateTime::now),
        json::field("unassigned_at", &UserDidsModel::unassignedAt, rules::dateText),
        json::field("created_at", &UserDidsModel::createdAt, rules::dateText),
        json::field("updated_at", &UserDidsModel::updatedAt, rules::dateText),
        json::field("created_by", &UserDidsModel::createdBy, rules::strictInt),
        json::field("updated_by", &UserDidsModel::updatedBy, rules::strictInt),
    },
    "UserDidsModel");

constexpr auto kDidFields = json::fields<DidModel>(
    std::tuple{
        json::field("id", &DidModel::id, rules::strictInt, -1),
        json::field("organization_id", &DidModel::organizationId, rules::strictInt, -1),
        json::field("purchased_by_organization_id", &DidModel::purchasedByOrganizationId, rules::strictInt),
        json::field("provider_id", &DidModel::providerId, rules::strictInt, -1),
        json::field("config", &DidModel::config, rules::objectOrNone),
        json::field("number", &DidModel::number, rules::text),
        json::field("brand_name", &DidModel::brandName, rules::optionalText),
        json::field("status", &DidModel::status, rules::text),
        json::field("operator_id", &DidModel::operatorId, rules::strictInt),
        json::field("purchased_date", &DidModel::purchasedDate, rules::dateText),
        json::field("setup_cost", &DidModel::setupCost, rules::optionalReal),
        json::field("mrc_cost", &DidModel::mrcCost, rules::optionalReal),
        json::field("buying_rate", &DidModel::buyingRate, rules::optionalReal),
        json::field("selling_rate", &DidModel::sellingRate, rules::optionalReal),
        json::field("active", &DidModel::active, rules::flag),
        json::field("created_at", &DidModel::createdAt, rules::dateText),
        json::field("updated_at", &DidModel::updatedAt, rules::dateText),
        json::field("created_by", &DidModel::createdBy, rules::strictInt),
        json::field("updated_by", &DidModel::updatedBy, rules::strictInt),
        json::field("provider", &DidModel::provider, rules::record<ProviderModel>),
        json::field("user_dids", &DidModel::userDids, rules::list<UserDidsModel>(json::NonObjects::Fail)),
        json::field("outbound_disabled", &DidModel::outboundDisabled, rules::objectOrNone),
    },
    "DidModel");

}  // namespace

ProviderModel ProviderModel::fromJson(const Json& j) {
  return kProviderFields.read(j);
}

Json ProviderModel::toJson() const {
  return kProviderFields.write(*this);
}

UserDidsModel UserDidsModel::fromJson(const Json& j) {
  return kUserDidsFields.read(j);
}

Json UserDidsModel::toJson() const {
  return kUserDidsFields.write(*this);
}

DidModel DidModel::fromJson(const Json& j) {
  return kDidFields.read(j);
}

Json DidModel::toJson() const {
  return kDidFields.write(*this);
}

bool DidModel::isFaxOutboundDisabled() const {
  if (!outboundDisabled) return false;
  return outboundFlag(json::find(outboundDisabled->value, "fax"));
}

}  // namespace tolvane

#include "models/contact_model.h"

#include "models/json_fields.h"

namespace tolvane {

namespace {

namespace rules = json::rules;
using M = ContactModel;
constexpr auto kFields = json::fields<M>(
    std::tuple{
        json::field("id", &M::id, rules::strictInt, -1),
        json::field("organization_id", &M::organizationId, rules::strictInt, -1),
        json::field("user_id", &M::userId, rules::strictInt, -1),
        json::field("did_id", &M::didId, rules::strictInt, -1),
        json::field("name", &M::name, rules::text),
        json::field("phone_number", &M::phoneNumber, rules::text),
        json::field("email", &M::email, rules::text),
        json::field("created_at", &M::createdAt, rules::dateText),
        json::field("updated_at", &M::updatedAt, rules::dateText),
        json::field("user", &M::user, rules::record<UserModel>),
        json::field("did", &M::did, rules::record<DidModel>),
    },
    "ContactModel");

}  // namespace

ContactModel ContactModel::fromJson(const Json& j) {
  return kFields.read(j);
}

Json ContactModel::toJson() const {
  return kFields.write(*this);
}

ContactModel ContactModel::copyWith(const Changes& changes) const {
  ContactModel m = *this;
  if (changes.id) m.id = *changes.id;
  if (changes.phoneNumber) m.phoneNumber = *changes.phoneNumber;
  return m;
}

ContactModel ContactModel::unsaved(const QString& phoneNumber, const std::optional<QString>& name) {
  ContactModel m;
  m.phoneNumber = phoneNumber.trimmed();
  const QString trimmedName = name.value_or(QString()).trimmed();
  m.name = trimmedName.isEmpty() ? m.phoneNumber : trimmedName;
  return m;
}

}  // namespace tolvane

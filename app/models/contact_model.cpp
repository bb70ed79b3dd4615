#include "models/contact_model.h"

namespace tolvane {

ContactModel ContactModel::fromJson(const Json& j) {
  constexpr std::string_view rec = "ContactModel";
  ContactModel m;
  m.id = json::strictInt(j, "id").value_or(-1);
  m.organizationId = json::strictInt(j, "organization_id").value_or(-1);
  m.userId = json::strictInt(j, "user_id").value_or(-1);
  m.didId = json::strictInt(j, "did_id").value_or(-1);
  m.name = json::text(j, "name");
  m.phoneNumber = json::text(j, "phone_number");
  m.email = json::text(j, "email");
  m.createdAt = json::dateText(j, "created_at", rec);
  m.updatedAt = json::dateText(j, "updated_at", rec);
  if (const Json* user = json::find(j, "user"); user != nullptr && user->is_object())
    m.user = UserModel::fromJson(*user);
  if (const Json* did = json::find(j, "did"); did != nullptr && did->is_object()) m.did = DidModel::fromJson(*did);
  return m;
}

Json ContactModel::toJson() const {
  using json::write;
  Json j = Json::object();
  j["id"] = id;
  j["organization_id"] = organizationId;
  j["user_id"] = userId;
  j["did_id"] = didId;
  j["name"] = write(name);
  j["phone_number"] = write(phoneNumber);
  j["email"] = write(email);
  j["created_at"] = write(createdAt);
  j["updated_at"] = write(updatedAt);
  j["user"] = write(user);
  j["did"] = write(did);
  return j;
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

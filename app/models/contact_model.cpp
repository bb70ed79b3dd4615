/*
 * Converts contacts from and to JSON through one field table, and makes changed copies and new
 * contacts. copyWith and unsaved return new values and leave their inputs alone; the calendar
 * event reader combines them to lay an id or a number over a known contact.
 */
#include "models/contact_model.h"

#include "models/json_fields.h"

namespace tolvane {

namespace {

namespace rules = json::rules;
// Serves both directions, so a member without an entry here is lost when a contact is written and
// read back.
constexpr auto kContactFields = json::fields<ContactModel>(
    std::tuple{
        json::field("id", &ContactModel::id, rules::strictInt, -1),
        json::field("organization_id", &ContactModel::organizationId, rules::strictInt, -1),
        json::field("user_id", &ContactModel::userId, rules::strictInt, -1),
        json::field("did_id", &ContactModel::didId, rules::strictInt, -1),
        json::field("name", &ContactModel::name, rules::text),
        json::field("phone_number", &ContactModel::phoneNumber, rules::text),
        json::field("email", &ContactModel::email, rules::text),
        json::field("created_at", &ContactModel::createdAt, rules::dateText),
        json::field("updated_at", &ContactModel::updatedAt, rules::dateText),
        json::field("user", &ContactModel::user, rules::record<UserModel>),
        json::field("did", &ContactModel::did, rules::record<DidModel>),
    },
    "ContactModel");

}  // namespace

ContactModel ContactModel::fromJson(const Json& j) {
  return kContactFields.read(j);
}

Json ContactModel::toJson() const {
  return kContactFields.write(*this);
}

// An unset change keeps the present value; a set one replaces it, even with an empty text.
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
  // The name is blank only when the number is too: number " 555 " with name " " gives "555" for
  // both.
  m.name = trimmedName.isEmpty() ? m.phoneNumber : trimmedName;
  return m;
}

}  // namespace tolvane

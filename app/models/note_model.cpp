#include "models/note_model.h"

namespace tolvane {

std::optional<qint64> NoteModel::readNoteInt(const Json& object, std::string_view key) {
  return json::integerOrIntegerText(json::find(object, key));
}

NoteCreator NoteCreator::fromJson(const Json& j) {
  NoteCreator c;
  c.id = NoteModel::readNoteInt(j, "id").value_or(-1);
  c.name = json::text(j, "name");
  c.email = json::text(j, "email");
  return c;
}

Json NoteCreator::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = json::write(name);
  j["email"] = json::write(email);
  return j;
}

NoteContactRef NoteContactRef::fromJson(const Json& j) {
  NoteContactRef c;
  c.id = NoteModel::readNoteInt(j, "id").value_or(-1);
  c.name = json::text(j, "name");
  c.phoneNumber = json::text(j, "phone_number");
  return c;
}

Json NoteContactRef::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = json::write(name);
  j["phone_number"] = json::write(phoneNumber);
  return j;
}

NoteModel NoteModel::fromJson(const Json& j) {
  NoteModel m;
  m.id = readNoteInt(j, "id").value_or(-1);
  m.organizationId = readNoteInt(j, "organization_id");
  m.officeId = readNoteInt(j, "office_id");
  m.chatId = readNoteInt(j, "chat_id");
  m.contactId = readNoteInt(j, "contact_id");
  m.targetUserId = readNoteInt(j, "target_user_id");
  if (const auto content = json::optionalText(j, "content")) {
    m.content = *content;
  } else {
    m.content = json::text(j, "body");
  }
  m.createdBy = readNoteInt(j, "created_by");
  m.createdAt = json::lenientDate(j, "created_at").value_or(DateTime::now());
  m.updatedAt = json::lenientDate(j, "updated_at");
  if (const Json* creator = json::find(j, "creator"); creator != nullptr && creator->is_object()) {
    m.creator = NoteCreator::fromJson(*creator);
  }
  if (const Json* contact = json::find(j, "contact"); contact != nullptr && contact->is_object()) {
    m.contact = NoteContactRef::fromJson(*contact);
  }
  return m;
}

Json NoteModel::toJson() const {
  using json::write;
  Json j = Json::object();
  j["id"] = id;
  j["organization_id"] = write(organizationId);
  j["office_id"] = write(officeId);
  j["chat_id"] = write(chatId);
  j["contact_id"] = write(contactId);
  j["target_user_id"] = write(targetUserId);
  j["content"] = write(content);
  j["created_by"] = write(createdBy);
  j["created_at"] = write(createdAt);
  j["updated_at"] = write(updatedAt);
  j["creator"] = write(creator);
  j["contact"] = write(contact);
  return j;
}

}  // namespace tolvane

/*
 * Maps the three note records to and from JSON through constant field tables. A table entry ties a
 * JSON key to a struct member and a reading rule, and fromJson and toJson both go through the same
 * table, so a field added there takes part in both directions. The note's table nests the other
 * two records by type.
 */
#include "models/note_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

// The text under the key, else the text under "body" that older replies use instead.
struct ContentOrBody {
  // "body" is consulted only when optionalText yields nothing for the key, so a reply holding just
  // "body" still fills the content. The third parameter is ignored.
  QString read(const Json& o, std::string_view key, std::string_view) const {
    if (auto content = json::optionalText(o, key)) return *content;
    return json::text(o, "body");
  }
};

namespace rules = json::rules;
// Shared by every integer field of the three tables, so a change here alters how all of them read
// ids.
constexpr auto kNoteInt = rules::integerOrIntegerText;

constexpr auto kCreatorFields = json::fields<NoteCreator>(
    std::tuple{
        json::field("id", &NoteCreator::id, kNoteInt, -1),
        json::field("name", &NoteCreator::name, rules::text),
        json::field("email", &NoteCreator::email, rules::text),
    },
    "NoteCreator");

constexpr auto kNoteContactFields = json::fields<NoteContactRef>(
    std::tuple{
        json::field("id", &NoteContactRef::id, kNoteInt, -1),
        json::field("name", &NoteContactRef::name, rules::text),
        json::field("phone_number", &NoteContactRef::phoneNumber, rules::text),
    },
    "NoteContactRef");

// DateTime::now is handed over as a function because the table is a constant: a value would freeze
// one moment for every note. Two reads of the same reply without "created_at" can therefore
// compare unequal.
constexpr auto kNoteFields = json::fields<NoteModel>(
    std::tuple{
        json::field("id", &NoteModel::id, kNoteInt, -1),
        json::field("organization_id", &NoteModel::organizationId, kNoteInt),
        json::field("office_id", &NoteModel::officeId, kNoteInt),
        json::field("chat_id", &NoteModel::chatId, kNoteInt),
        json::field("contact_id", &NoteModel::contactId, kNoteInt),
        json::field("target_user_id", &NoteModel::targetUserId, kNoteInt),
        json::field("content", &NoteModel::content, ContentOrBody{}),
        json::field("created_by", &NoteModel::createdBy, kNoteInt),
        json::field("created_at", &NoteModel::createdAt, rules::lenientDate, &DateTime::now),
        json::field("updated_at", &NoteModel::updatedAt, rules::lenientDate),
        json::field("creator", &NoteModel::creator, rules::record<NoteCreator>),
        json::field("contact", &NoteModel::contact, rules::record<NoteContactRef>),
    },
    "NoteModel");

}  // namespace

std::optional<qint64> NoteModel::readNoteInt(const Json& object, std::string_view key) {
  return json::integerOrIntegerText(json::find(object, key));
}

NoteCreator NoteCreator::fromJson(const Json& j) {
  return kCreatorFields.read(j);
}

Json NoteCreator::toJson() const {
  return kCreatorFields.write(*this);
}

NoteContactRef NoteContactRef::fromJson(const Json& j) {
  return kNoteContactFields.read(j);
}

Json NoteContactRef::toJson() const {
  return kNoteContactFields.write(*this);
}

NoteModel NoteModel::fromJson(const Json& j) {
  return kNoteFields.read(j);
}

Json NoteModel::toJson() const {
  return kNoteFields.write(*this);
}

}  // namespace tolvane

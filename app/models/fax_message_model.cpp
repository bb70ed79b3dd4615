/*
 * Builds fax records from backend JSON and settles which of two faxes is the newer. Flat records
 * are read through the field tables, while FaxMessage is read by hand because its nested blocks
 * may arrive as JSON text and pass through faxJsonMap first. A socket payload takes the same path:
 * its root and its message are unwrapped, the message is read, and a copy carrying the settled
 * conversation id goes into the event. Unusable input ends in an empty optional or a default
 * value.
 */
#include "models/fax_message_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

std::optional<QString> textOf(const Json& object, std::string_view key) {
  const Json* value = json::find(object, key);
  return value == nullptr ? std::nullopt : json::textForm(*value);
}

std::optional<qint64> intOf(const Json& object, std::string_view key) {
  return json::lenientInt(object, key);
}

namespace rules = json::rules;

// The "tiff" rule takes only a real object. Unlike the metadata and its "fax" block, a TIFF
// descriptor sent as JSON text is not decoded and leaves the member empty.
constexpr auto kDetailsFields = json::fields<FaxDetails>(
    std::tuple{
        json::field("from_did", &FaxDetails::fromDid, rules::textForm),
        json::field("to", &FaxDetails::to, rules::textForm),
        json::field("from", &FaxDetails::from, rules::textForm),
        json::field("did", &FaxDetails::did, rules::textForm),
        json::field("stage", &FaxDetails::stage, rules::textForm),
        json::field("file_status", &FaxDetails::fileStatus, rules::textForm),
        json::field("file_error", &FaxDetails::fileError, rules::textForm),
        json::field("error", &FaxDetails::error, rules::textForm),
        json::field("pages", &FaxDetails::pages, rules::lenientInt),
        json::field("duration_seconds", &FaxDetails::durationSeconds, rules::lenientInt),
        json::field("tiff", &FaxDetails::tiff, rules::record<FaxTiffFile>),
    },
    "FaxDetails");

// "contentType" wins, and "content_type" is read only when the first is absent or null. The name
// member cannot be empty as an optional, so a missing name becomes an empty string.
constexpr auto kAttachmentFields = json::fields<FaxAttachment>(
    std::tuple{
        json::field("name", &FaxAttachment::name, rules::textForm, ""),
        json::field("contentType", &FaxAttachment::contentType, rules::alias(rules::textForm, "content_type")),
        json::field("size", &FaxAttachment::size, rules::lenientInt),
    },
    "FaxAttachment");

}  // namespace

std::optional<Json> faxJsonMap(const Json& value) {
  if (value.is_object()) return value;
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (QString::fromStdString(text).trimmed().isEmpty()) return std::nullopt;
  // With exceptions off, broken text yields a discarded value, which is not an object, so the next
  // check covers it too. Only one level is decoded: a text that decodes to another text gives
  // none.
  Json decoded = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!decoded.is_object()) return std::nullopt;
  return decoded;
}

FaxDetails FaxDetails::fromJson(const Json& j) {
  return kDetailsFields.read(j);
}

FaxAttachment FaxAttachment::fromJson(const Json& j) {
  return kAttachmentFields.read(j);
}

FaxMessage FaxMessage::fromJson(const Json& j) {
  FaxMessage m;
  // A missing or unreadable id becomes -1, which parseFaxSocketEvent later turns away with its
  // test for ids above 0.
  m.id = intOf(j, "id").value_or(-1);
  m.chatId = intOf(j, "chat_id");
  // The second spelling is tried whenever the first gives no integer, so also when "chat_id" is
  // present but unreadable.
  if (!m.chatId) m.chatId = intOf(j, "chatId");
  m.senderId = intOf(j, "sender_id");
  // Lower-casing here matters because isIncoming and the status texts compare with lower-case
  // literals exactly.
  m.direction = textOf(j, "direction").value_or(QString()).toLower();
  m.status = textOf(j, "status").value_or(QString()).toLower();
  m.createdAt = json::lenientDate(j, "created_at");
  if (const Json* sender = json::find(j, "sender"); sender != nullptr && sender->is_object()) {
    m.senderName = textOf(*sender, "name");
  }
  if (const Json* metadataValue = json::find(j, "metadata")) {
    if (const auto metadata = faxJsonMap(*metadataValue)) {
      // faxValue points into the decoded metadata, so it must not be used outside this block.
      if (const Json* faxValue = json::find(*metadata, "fax")) {
        if (const auto fax = faxJsonMap(*faxValue)) m.details = FaxDetails::fromJson(*fax);
      }
      // Attachments sit beside the "fax" block, not inside it, so they are read even when that
      // block is missing or unusable.
      m.attachments = json::objectList<FaxAttachment>(*metadata, "attachments", json::NonObjects::Skip, "FaxMessage",
                                                      FaxAttachment::fromJson);
    }
  }
  if (const Json* contact = json::find(j, "contact"); contact != nullptr && contact->is_object()) {
    m.contact = ChatContact::fromJson(*contact);
  }
  return m;
}

// The argument replaces the id outright; passing none clears it instead of keeping the old one.
FaxMessage FaxMessage::copyWith(std::optional<qint64> newChatId) const {
  FaxMessage m = *this;
  m.chatId = newChatId;
  return m;
}

std::optional<FaxSocketEvent> parseFaxSocketEvent(const QString& eventName, const Json& payload) {
  const auto root = faxJsonMap(payload);
  if (!root) return std::nullopt;
  const Json* messageValue = json::find(*root, "message");
  if (messageValue == nullptr) return std::nullopt;
  const auto messageObject = faxJsonMap(*messageValue);
  if (!messageObject) return std::nullopt;
  const FaxMessage message = FaxMessage::fromJson(*messageObject);
  // The payload's own id takes precedence over the message's. With "chatId" 7 in the root and
  // "chat_id" 9 in the message, both the event and its message end up with 7.
  std::optional<qint64> chatId = intOf(*root, "chatId");
  if (!chatId) chatId = intOf(*root, "chat_id");
  if (!chatId) chatId = message.chatId;
  if (!chatId || *chatId <= 0 || message.id <= 0) return std::nullopt;
  // Other event names are not rejected; they give an event with isIncoming false.
  return FaxSocketEvent{eventName == QLatin1String("fax.incoming"), *chatId, message.copyWith(*chatId)};
}

bool isNewerFax(const FaxMessage& candidate, const std::optional<FaxMessage>& current) {
  if (!current) return true;
  // Ids decide when either time is missing or both are the same moment: at equal times, id 42 is
  // newer than id 41. With equal ids as well the answer is false, so the current fax stays.
  if (candidate.createdAt && current->createdAt && !candidate.createdAt->isAtSameMomentAs(*current->createdAt)) {
    return candidate.createdAt->isAfter(*current->createdAt);
  }
  return candidate.id > current->id;
}

}  // namespace tolvane

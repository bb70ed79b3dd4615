#include "models/sms_message_model.h"

namespace tolvane {

SmsMessageModel SmsMessageModel::fromJson(const Json& j) {
  constexpr std::string_view rec = "SmsMessageModel";
  SmsMessageModel m;
  m.id = json::lenientInt(j, "id");
  const Json* chat = json::find(j, "chat_id");
  if (json::missing(chat)) chat = json::find(j, "chatId");
  if (chat != nullptr) m.chatId = parseJsonInt(*chat);
  m.body = json::text(j, "body");
  m.direction = json::text(j, "direction", QStringLiteral("outgoing"));
  if (const Json* status = json::find(j, "status"); !json::missing(status)) {
    if (!status->is_string()) json::failRead(rec, "status", "a text");
    m.status = json::toQString(*status);
  }
  m.createdAt = json::dateText(j, "created_at", rec);
  m.metadata = json::objectOrNone(j, "metadata");
  return m;
}

Json SmsMessageModel::toJson() const {
  using json::write;
  Json j = Json::object();
  j["id"] = write(id);
  j["chat_id"] = write(chatId);
  j["body"] = write(body);
  j["direction"] = write(direction);
  j["status"] = write(status);
  j["created_at"] = write(createdAt);
  j["metadata"] = write(metadata);
  return j;
}

}  // namespace tolvane

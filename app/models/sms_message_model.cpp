#include "models/sms_message_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

namespace rules = json::rules;
using M = SmsMessageModel;
constexpr auto kFields = json::fields<M>(
    std::tuple{
        json::field("id", &M::id, rules::lenientInt),
        json::field("chat_id", &M::chatId, rules::alias(rules::lenientInt, "chatId")),
        json::field("body", &M::body, rules::text),
        json::field("direction", &M::direction, rules::optionalText, "outgoing"),
        json::field("status", &M::status, rules::requiredText),
        json::field("created_at", &M::createdAt, rules::dateText),
        json::field("metadata", &M::metadata, rules::objectOrNone),
    },
    "SmsMessageModel");

}  // namespace

SmsMessageModel SmsMessageModel::fromJson(const Json& j) {
  return kFields.read(j);
}

Json SmsMessageModel::toJson() const {
  return kFields.write(*this);
}

}  // namespace tolvane

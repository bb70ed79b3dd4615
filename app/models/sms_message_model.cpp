/*
 * Converts SMS messages between JSON and the struct through one field table used in both
 * directions.
 */
#include "models/sms_message_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

namespace rules = json::rules;
// The id has no fallback number, so a message without one stays distinguishable as a local entry.
// The direction is not normalised as in TeamChatMessage: a received "outbound" is kept, and
// isOutgoing is then false.
constexpr auto kSmsMessageFields = json::fields<SmsMessageModel>(
    std::tuple{
        json::field("id", &SmsMessageModel::id, rules::lenientInt),
        json::field("chat_id", &SmsMessageModel::chatId, rules::alias(rules::lenientInt, "chatId")),
        json::field("body", &SmsMessageModel::body, rules::text),
        json::field("direction", &SmsMessageModel::direction, rules::optionalText, "outgoing"),
        json::field("status", &SmsMessageModel::status, rules::requiredText),
        json::field("created_at", &SmsMessageModel::createdAt, rules::dateText),
        json::field("metadata", &SmsMessageModel::metadata, rules::objectOrNone),
    },
    "SmsMessageModel");

}  // namespace

SmsMessageModel SmsMessageModel::fromJson(const Json& j) {
  return kSmsMessageFields.read(j);
}

Json SmsMessageModel::toJson() const {
  return kSmsMessageFields.write(*this);
}

}  // namespace tolvane

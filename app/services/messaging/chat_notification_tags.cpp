/*
 * Converts in two steps: a push payload becomes a tag, and a tag becomes the numbers used for tray
 * entries. The functions keep no state. Both tray id schemes go through the same parsing, so a tag
 * that is malformed or has no integer id yields no number in either.
 */
#include "services/messaging/chat_notification_tags.h"

#include <limits>

namespace tolvane {
namespace {

// Fax ids fill 1,500,000,000 to 1,999,999,999, which fits a signed 32-bit integer.
constexpr qint64 kFaxIdBase = 1'500'000'000;
constexpr qint64 kFaxIdRange = 500'000'000;
// The largest id for which 2 * id + 1 still fits in 64 bits.
constexpr qint64 kLargestDoubledId = (std::numeric_limits<qint64>::max() - 1) / 2;

// A JSON value as text: texts as they are, numbers in their JSON form; none for anything else.
std::optional<QString> valueText(const Json& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end()) return std::nullopt;
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number() || it->is_boolean()) return QString::fromStdString(it->dump());
  return std::nullopt;
}

std::optional<QString> tagFromPayload(const Json& payload, const char* typeKey) {
  if (!payload.is_object()) return std::nullopt;
  // An explicit tag is taken without checking its type, so users of the result still have to parse
  // it. A blank one falls through to the type and chat id.
  if (auto tag = valueText(payload, "notification_tag")) {
    const QString trimmed = tag->trimmed();
    if (!trimmed.isEmpty()) return trimmed;
  }
  const auto type = valueText(payload, typeKey);
  const auto chatId = valueText(payload, "chat_id");
  if (!type || !ChatNotificationTags::isKnownType(*type) || !chatId || chatId->isEmpty()) return std::nullopt;
  return ChatNotificationTags::tagFor(*type, *chatId);
}

std::optional<std::pair<QString, qint64>> typeAndNumber(const QString& tag) {
  const auto parsed = ChatNotificationTags::parseTag(tag);
  if (!parsed) return std::nullopt;
  bool ok = false;
  const qint64 id = parsed->second.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return std::pair{parsed->first, id};
}

}  // namespace

bool ChatNotificationTags::isKnownType(const QString& type) {
  return type == QLatin1String("sms") || type == QLatin1String("team_chat") || type == QLatin1String("fax");
}

QString ChatNotificationTags::tagFor(const QString& type, const QString& id) { return type + QLatin1Char('_') + id; }

std::optional<QString> ChatNotificationTags::chatTag(const Json& payload) { return tagFromPayload(payload, "type"); }

std::optional<QString> ChatNotificationTags::dismissTag(const Json& payload) {
  return tagFromPayload(payload, "dismiss_type");
}

std::optional<std::pair<QString, QString>> ChatNotificationTags::parseTag(const QString& tag) {
  // The last underscore is used because a type may contain one: team_chat_7 splits at index 9 into
  // team_chat and 7.
  const qsizetype at = tag.lastIndexOf(QLatin1Char('_'));
  if (at <= 0 || at == tag.size() - 1) return std::nullopt;
  const QString type = tag.left(at);
  if (!isKnownType(type)) return std::nullopt;
  return std::pair{type, tag.mid(at + 1)};
}

// For example, sms_42 gives 84, team_chat_42 gives 85 and fax_42 gives 1,500,000,042.
std::optional<qint64> ChatNotificationTags::iosNotificationId(const QString& tag) {
  const auto parsed = typeAndNumber(tag);
  if (!parsed) return std::nullopt;
  const auto& [type, id] = *parsed;
  // An id too large to double names no conversation the backend can have.
  if (type != QLatin1String("fax") && (id > kLargestDoubledId || id < -kLargestDoubledId)) return std::nullopt;
  if (type == QLatin1String("sms")) return 2 * id;
  if (type == QLatin1String("team_chat")) return 2 * id + 1;
  // The remainder of a negative number is negative in C++, so the range is added and the remainder
  // taken again: -1 becomes 499,999,999.
  return kFaxIdBase + ((id % kFaxIdRange) + kFaxIdRange) % kFaxIdRange;
}

std::optional<qint64> ChatNotificationTags::legacyNotificationId(const QString& tag) {
  const auto parsed = typeAndNumber(tag);
  if (!parsed || parsed->first == QLatin1String("fax")) return std::nullopt;
  return parsed->second;
}

QString ChatNotificationTags::readKey(qint64 accountId, qint64 chatId) {
  // The separator keeps account 1 with chat 23 apart from account 12 with chat 3.
  return QString::number(accountId) + QLatin1Char(':') + QString::number(chatId);
}

}  // namespace tolvane

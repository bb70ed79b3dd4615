/*
 * Wraps a call, voicemail, team chat, SMS conversation or fax conversation as one kind of list
 * row. Each factory sets the type, the date and the one matching record; the readers then switch
 * on the type and look only at that record. A row whose type is set without its record still reads
 * without failing, giving empty values, zero or a placeholder. Names for calls, voicemails,
 * messages and faxes go through resolveName, while a chat supplies its own title.
 */
#include "models/inbox_item_model.h"

#include "core/locales/translate.h"
#include "models/contact_phone_utils.h"
#include "models/fax_status.h"

namespace tolvane {
namespace {

// The directory's answer, or without a directory its fallback rule: the usable fallback name that is not
// the number itself.
std::optional<QString> resolveName(const InboxContext& context, const std::optional<QString>& number,
                                   const std::optional<QString>& fallback) {
  // With a directory set, its answer is final, even when it is none; the rule below is not tried
  // after it.
  if (context.resolveDisplayName) return context.resolveDisplayName(number, fallback);
  // This test must come before the dereference below, which relies on a missing fallback not
  // passing it.
  if (!ContactPhoneUtils::isUsableDisplayName(fallback)) return std::nullopt;
  const QString name = fallback->trimmed();
  const bool hasNumber = number && !number->trimmed().isEmpty();
  // A name that is just the number in some form is no name. A blank number skips the comparison,
  // so the fallback is then kept.
  if (hasNumber && phoneNumberMatches(name, *number)) return std::nullopt;
  return name;
}

// No fallback is passed, so a name can come only from the directory. An empty answer counts as
// none and the number is shown as stored, or an empty string without one.
QString phoneLabel(const InboxContext& context, const std::optional<QString>& number) {
  const auto name = resolveName(context, number, std::nullopt);
  if (name && !name->isEmpty()) return *name;
  return number.value_or(QString());
}

QString lastMessagePreview(const std::optional<TeamChatMessage>& last) {
  return last ? last->previewText() : QStringLiteral("No messages yet.");
}

// An unanswered call reads differently by direction: "Missed" when incoming, "Not Answered" when
// outgoing.
std::optional<QString> callSubtitle(const CdrModel& record) {
  const bool answered = record.isAnswered();
  if (record.isIncoming()) return answered ? QStringLiteral("Incoming Answered") : QStringLiteral("Missed");
  if (record.isOutgoing()) return answered ? QStringLiteral("Outgoing Answered") : QStringLiteral("Not Answered");
  return std::nullopt;
}

}  // namespace

QString toString(InboxItemType type) {
  switch (type) {
    case InboxItemType::call:
      return QStringLiteral("InboxItemType.call");
    case InboxItemType::voicemail:
      return QStringLiteral("InboxItemType.voicemail");
    case InboxItemType::chat:
      return QStringLiteral("InboxItemType.chat");
    case InboxItemType::message:
      return QStringLiteral("InboxItemType.message");
    case InboxItemType::fax:
      return QStringLiteral("InboxItemType.fax");
  }
  // The switch has no default, so a compiler can warn when a new type is not handled; this line
  // serves only values outside the enumeration.
  return {};
}

InboxItemModel InboxItemModel::fromCdr(const CdrModel& record) {
  InboxItemModel row;
  row.type = InboxItemType::call;
  // The call's start time stands in when the record has no creation time. sortDate may still
  // prefer the activity time over either.
  row.date = record.createdAt ? record.createdAt : record.callStartTime;
  row.cdr = record;
  return row;
}

InboxItemModel InboxItemModel::fromVoicemail(const VoicemailModel& record) {
  InboxItemModel row;
  row.type = InboxItemType::voicemail;
  row.date = record.createdAt;
  row.voicemail = record;
  return row;
}

InboxItemModel InboxItemModel::fromChat(const TeamChatModel& record) {
  InboxItemModel row;
  row.type = InboxItemType::chat;
  // A chat without messages is dated by its creation, so it still has a place in the order.
  row.date = record.lastMessageAt ? record.lastMessageAt : record.createdAt;
  row.chat = record;
  return row;
}

InboxItemModel InboxItemModel::fromMessage(const SmsModel& record) {
  InboxItemModel row;
  row.type = InboxItemType::message;
  // There is no second choice here or in fromFax: a conversation without a last message time gives
  // a row without a date.
  row.date = record.lastMessageAt;
  row.message = record;
  return row;
}

InboxItemModel InboxItemModel::fromFax(const FaxConversation& record) {
  InboxItemModel row;
  row.type = InboxItemType::fax;
  row.date = record.lastMessageAt;
  row.fax = record;
  return row;
}

std::optional<DateTime> InboxItemModel::sortDate() const {
  if (type == InboxItemType::call && cdr) {
    // The activity time wins for calls; the stored date is used only when there is none.
    if (auto at = cdr->activityAt()) return at;
  }
  return date;
}

QString InboxItemModel::phoneNumber() const {
  switch (type) {
    case InboxItemType::call:
      return cdr ? cdr->phoneNumber.value_or(QString()) : QString();
    case InboxItemType::voicemail:
      return voicemail ? voicemail->phoneNumber : QString();
    case InboxItemType::chat:
      // A team chat has no single number to show, so the result is empty even with a record.
      return {};
    case InboxItemType::message:
      return message ? message->contactPhoneNumber() : QString();
    case InboxItemType::fax:
      return fax ? fax->contactPhone() : QString();
  }
  return {};
}

// The count belongs to the given user, whose id is passed on to the record. Calls and voicemails
// add nothing to it.
qint64 InboxItemModel::unreadCount(std::optional<qint64> activeUserId) const {
  switch (type) {
    case InboxItemType::chat:
      return chat ? chat->currentUserUnreadCount(activeUserId) : 0;
    case InboxItemType::message:
      return message ? message->userUnreadCount(activeUserId) : 0;
    case InboxItemType::fax:
      return fax ? fax->unreadCount(activeUserId) : 0;
    case InboxItemType::call:
    case InboxItemType::voicemail:
      return 0;
  }
  return 0;
}

std::optional<QString> InboxItemModel::subtitle() const {
  switch (type) {
    case InboxItemType::call:
      return cdr ? callSubtitle(*cdr) : std::nullopt;
    case InboxItemType::voicemail:
      return QStringLiteral("Voicemail");
    case InboxItemType::chat:
      return chat ? lastMessagePreview(chat->lastMessage) : QStringLiteral("No messages yet.");
    case InboxItemType::message:
      return message ? lastMessagePreview(message->lastMessage) : QStringLiteral("No messages yet.");
    case InboxItemType::fax:
      // The last fax supplies the whole line, status included; without one, only the translated
      // fax word remains.
      if (fax && fax->lastMessage) return faxListPreview(*fax->lastMessage);
      return translate(QStringLiteral("fax"));
  }
  return std::nullopt;
}

QString InboxItemModel::displayName(const InboxContext& context) const {
  switch (type) {
    case InboxItemType::call:
      return cdr ? phoneLabel(context, cdr->phoneNumber) : QString();
    case InboxItemType::voicemail:
      return voicemail ? phoneLabel(context, voicemail->phoneNumber) : QString();
    case InboxItemType::chat:
      return chat ? chat->conversationTitle(context.activeUserId) : QString();
    case InboxItemType::message:
      if (!message) return {};
      // When no name is resolved, the conversation's contact name is shown as it is. If that name
      // is merely the number, resolveName gives none without a directory and value_or brings the
      // same text back. Unlike phoneLabel, an empty name from the directory is kept.
      return resolveName(context, message->contactPhoneNumber(), message->contactName())
          .value_or(message->contactName());
    case InboxItemType::fax:
      if (!fax) return {};
      return resolveName(context, fax->contactPhone(), fax->contactName()).value_or(fax->contactName());
  }
  return {};
}

}  // namespace tolvane

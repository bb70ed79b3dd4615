#pragma once

// One row of the merged activity lists: a call record, voicemail, team chat, SMS conversation or fax
// conversation, with the four values every row is drawn from. Rows are computed, never stored; the derived
// values are worked out on every read so that a change of the contact directory or of the active account
// shows without new rows.

#include <functional>

#include "models/cdr_model.h"
#include "models/fax_conversation_model.h"
#include "models/sms_model.h"
#include "models/team_chat_model.h"
#include "models/voicemail_model.h"

namespace tolvane {

enum class InboxItemType { call, voicemail, chat, message, fax };

// "InboxItemType." and the value's name.
QString toString(InboxItemType type);

// What a row asks of the rest of the application.
struct InboxContext {
  std::optional<qint64> activeUserId;
  // The contact directory's name for a number, else the usable fallback name (the directory service's
  // resolveDisplayName). Unset: no directory, so only the fallback rule applies.
  std::function<std::optional<QString>(const std::optional<QString>& number,
                                       const std::optional<QString>& fallbackName)>
      resolveDisplayName;
};

struct InboxItemModel {
  InboxItemType type = InboxItemType::call;
  std::optional<DateTime> date;
  std::optional<CdrModel> cdr;
  std::optional<VoicemailModel> voicemail;
  std::optional<TeamChatModel> chat;
  std::optional<SmsModel> message;
  std::optional<FaxConversation> fax;

  static InboxItemModel fromCdr(const CdrModel& record);
  static InboxItemModel fromVoicemail(const VoicemailModel& record);
  static InboxItemModel fromChat(const TeamChatModel& record);
  static InboxItemModel fromMessage(const SmsModel& record);
  static InboxItemModel fromFax(const FaxConversation& record);

  // Newest first by this; a call sorts by its activity time.
  std::optional<DateTime> sortDate() const;
  QString phoneNumber() const;
  qint64 unreadCount(std::optional<qint64> activeUserId) const;
  // The second line; none for a call whose direction is unknown.
  std::optional<QString> subtitle() const;
  QString displayName(const InboxContext& context) const;
};

}  // namespace tolvane

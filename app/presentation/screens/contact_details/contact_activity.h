#pragma once

// One contact's timeline: the calls, voicemails and texts exchanged with a number, merged oldest first,
// and the rules by which its rows are drawn (day groups, gaps, call record texts).

#include "models/cdr_model.h"
#include "models/sms_message_model.h"
#include "models/voicemail_model.h"

#include <QDate>
#include <QDateTime>
#include <QList>

#include <functional>
#include <optional>

namespace tolvane {

enum class ContactActivityType { call, voicemail, sms };

struct ContactActivityItem {
  ContactActivityType type = ContactActivityType::sms;
  DateTime at = DateTime::fromMillisecondsSinceEpoch(0, false);
  std::optional<CdrModel> cdr;
  std::optional<VoicemailModel> voicemail;
  std::optional<SmsMessageModel> sms;

  // A call sorts by its activity time, else its creation or start time; each kind without any time sorts
  // at the epoch, before everything else.
  static ContactActivityItem call(const CdrModel& record);
  static ContactActivityItem voicemailItem(const VoicemailModel& voicemail);
  static ContactActivityItem smsItem(const SmsMessageModel& message);
  bool operator==(const ContactActivityItem&) const = default;

  bool isOutgoing() const;
};

// Every call, then voicemail, then text, sorted by time, oldest first.
QList<ContactActivityItem> mergeActivity(const QList<CdrModel>& calls, const QList<VoicemailModel>& voicemails,
                                         const QList<SmsMessageModel>& texts);
// The whole timeline for a blank query; else only the texts whose body or an attachment's name holds it.
QList<ContactActivityItem> filterActivity(const QList<ContactActivityItem>& activity, const QString& query);

// A feed row: a day separator or one item.
struct ContactFeedRow {
  std::optional<QString> dayLabel;
  std::optional<ContactActivityItem> item;
};
// `toLocal` turns a time into the user's time zone; `today` is the user's date now.
QList<ContactFeedRow> feedRows(const QList<ContactActivityItem>& items, const std::function<QDateTime(const DateTime&)>& toLocal,
                               const QDate& today);
QString dayLabel(const QDate& day, const QDate& today);
// The gap in pixels above row `index`.
int spacingBefore(int index, const QList<ContactFeedRow>& rows);

// How a call record is drawn.
enum class CallTileKind { missed, noAnswer, incoming, outgoing };
struct CallTileLook {
  CallTileKind kind;
  QString title;
  QString subtitle;
  bool alignRight;
  quint32 accent;
  quint32 bubble;
};
CallTileLook callTileLook(const CdrModel& record);

// Two-digit minutes within the hour and seconds (61 min 5 s reads 01:05); "--:--" for no duration.
QString callDurationText(std::optional<qint64> seconds);

}  // namespace tolvane

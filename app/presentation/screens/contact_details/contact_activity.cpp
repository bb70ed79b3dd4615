/*
 * Turns a contact's calls, voicemails and texts into the rows of one feed. Each record is wrapped
 * in an item with a common time, mergeActivity sorts the items, filterActivity narrows them to a
 * search, and feedRows puts a day label before each run of items from the same day. spacingBefore
 * and callTileLook then give the gaps and the look of call rows. The functions keep no state; the
 * time zone and today's date are passed in.
 */
#include "presentation/screens/contact_details/contact_activity.h"

#include "core/locales/translate.h"

#include <QLocale>

#include <algorithm>

namespace tolvane {
namespace {

DateTime epoch() { return DateTime::fromMillisecondsSinceEpoch(0, false); }

// Ignores case. Attachment names are looked up in the message's JSON metadata, and anything of an
// unexpected shape, such as a list that is no array or a name that is no string, counts as no
// match.
bool textMatches(const SmsMessageModel& message, const QString& query) {
  if (message.body.contains(query, Qt::CaseInsensitive)) return true;
  if (!message.metadata) return false;
  const Json* attachments = json::find(message.metadata->value, "attachments");
  if (!attachments || !attachments->is_array()) return false;
  for (const Json& file : *attachments) {
    const Json* name = json::find(file, "name");
    if (name && name->is_string() && QString::fromStdString(name->get<std::string>()).contains(query, Qt::CaseInsensitive))
      return true;
  }
  return false;
}

}  // namespace

ContactActivityItem ContactActivityItem::call(const CdrModel& record) {
  const auto at = record.activityAt();
  return {.type = ContactActivityType::call,
          .at = at ? *at : record.createdAt ? *record.createdAt : record.callStartTime.value_or(epoch()),
          .cdr = record};
}

ContactActivityItem ContactActivityItem::voicemailItem(const VoicemailModel& voicemail) {
  return {.type = ContactActivityType::voicemail, .at = voicemail.createdAt.value_or(epoch()), .voicemail = voicemail};
}

ContactActivityItem ContactActivityItem::smsItem(const SmsMessageModel& message) {
  return {.type = ContactActivityType::sms, .at = message.createdAt.value_or(epoch()), .sms = message};
}

// Decides the side an item belongs to, which spacingBefore compares. Voicemails always count as
// incoming, and so does an item whose record is absent.
bool ContactActivityItem::isOutgoing() const {
  switch (type) {
    case ContactActivityType::call: return cdr && cdr->isOutgoing();
    case ContactActivityType::voicemail: return false;
    case ContactActivityType::sms: return sms && sms->isOutgoing();
  }
  return false;
}

QList<ContactActivityItem> mergeActivity(const QList<CdrModel>& calls, const QList<VoicemailModel>& voicemails,
                                         const QList<SmsMessageModel>& texts) {
  QList<ContactActivityItem> items;
  for (const CdrModel& c : calls) items << ContactActivityItem::call(c);
  for (const VoicemailModel& v : voicemails) items << ContactActivityItem::voicemailItem(v);
  for (const SmsMessageModel& m : texts) items << ContactActivityItem::smsItem(m);
  // The sort is stable, so items with equal times keep the order they were added in: a call and a
  // text both at 10:00 come out call first.
  std::stable_sort(items.begin(), items.end(),
                   [](const ContactActivityItem& a, const ContactActivityItem& b) { return a.at.isBefore(b.at); });
  return items;
}

QList<ContactActivityItem> filterActivity(const QList<ContactActivityItem>& activity, const QString& query) {
  const QString wanted = query.trimmed();
  if (wanted.isEmpty()) return activity;
  QList<ContactActivityItem> found;
  for (const ContactActivityItem& item : activity)
    if (item.type == ContactActivityType::sms && item.sms && textMatches(*item.sms, wanted)) found << item;
  return found;
}

// With 5 March as today, 4 March is one day back and reads Yesterday, and 1 March gets its weekday
// and "Mar 1". 31 December of the year before reads "31 Dec, " and its year. A day after today
// gives a negative count and so falls through to the date forms.
QString dayLabel(const QDate& day, const QDate& today) {
  const qint64 days = day.daysTo(today);
  if (days == 0) return QStringLiteral("Today");
  if (days == 1) return translate(QStringLiteral("Yesterday"));
  const QLocale english(QLocale::English);
  if (day.year() == today.year()) {
    QString month = english.monthName(day.month(), QLocale::ShortFormat);
    if (day.month() == 9) month = QStringLiteral("Sept");
    return english.dayName(day.dayOfWeek(), QLocale::LongFormat) + QStringLiteral(", ") + month + u' ' +
           QString::number(day.day());
  }
  return QString::number(day.day()) + u' ' + english.monthName(day.month(), QLocale::ShortFormat) +
         QStringLiteral(", ") + QString::number(day.year());
}

// Expects items sorted by time, since it compares each day only with the one before; unsorted
// input would repeat labels. Two items on Monday and one on Tuesday give five rows: label, item,
// item, label, item.
QList<ContactFeedRow> feedRows(const QList<ContactActivityItem>& items,
                               const std::function<QDateTime(const DateTime&)>& toLocal, const QDate& today) {
  QList<ContactFeedRow> rows;
  std::optional<QDate> previous;
  for (const ContactActivityItem& item : items) {
    // The day is taken after conversion to local time: 23:30 UTC belongs to the next day for a
    // user at UTC+1.
    const QDate day = toLocal(item.at).date();
    if (!previous || *previous != day) {
      rows << ContactFeedRow{.dayLabel = dayLabel(day, today)};
      previous = day;
    }
    rows << ContactFeedRow{.item = item};
  }
  return rows;
}

// The index must be below the row count. A label gets 18 pixels, the first item under it 10, and
// an item after another 4 when both go the same way, else 10. The last line relies on every row
// without a label holding an item, as feedRows builds them.
int spacingBefore(int index, const QList<ContactFeedRow>& rows) {
  if (index <= 0) return 0;
  if (rows.at(index).dayLabel) return 18;
  const ContactFeedRow& before = rows.at(index - 1);
  if (before.dayLabel) return 10;
  return before.item->isOutgoing() == rows.at(index).item->isOutgoing() ? 4 : 10;
}

// Zero is a real duration and reads 00:00. For 3725 seconds, 62 whole minutes leave 2 within the
// hour and 5 seconds remain, so it reads 02:05.
QString callDurationText(std::optional<qint64> seconds) {
  if (!seconds || *seconds < 0) return QStringLiteral("--:--");
  // Minutes within the hour and seconds within the minute, as the call and voicemail bubbles show them.
  const qint64 minutes = (*seconds / 60) % 60, rest = *seconds % 60;
  return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

// The unanswered cases are tested first, so the later branches hold answered calls, plus any
// record that is neither incoming nor outgoing. Such a record takes the outgoing title but stays
// on the left with the dark bubble.
CallTileLook callTileLook(const CdrModel& record) {
  const bool in = record.isIncoming(), out = record.isOutgoing(), answered = record.isAnswered();
  CallTileLook look{};
  if (in && !answered) {
    look = {CallTileKind::missed, QStringLiteral("Missed call"), {}, false, 0xFFFF5D5D, 0xFF2A1C24};
  } else if (out && !answered) {
    look = {CallTileKind::noAnswer, QStringLiteral("No answer"), {}, true, 0xFFFFC107, 0xFFF8F8F8};
  } else if (in) {
    look = {CallTileKind::incoming, translate(QStringLiteral("Incoming Call")), {}, false, 0xFF34C85A, 0xFF233548};
  } else {
    look = {CallTileKind::outgoing, QStringLiteral("Outgoing call"), {}, out, 0xFF34C85A, out ? 0xFFF8F8F8 : 0xFF233548};
  }
  const QString duration = callDurationText(record.callDuration);
  // An answered call without a usable duration shows a plain word instead of dashes.
  if (answered && duration != QLatin1String("--:--")) look.subtitle = duration;
  else if (answered) look.subtitle = translate(QStringLiteral("Call"));
  else look.subtitle = in ? QStringLiteral("Not answered") : QStringLiteral("No answer");
  return look;
}

}  // namespace tolvane

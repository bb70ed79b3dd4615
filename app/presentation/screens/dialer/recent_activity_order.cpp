/*
 * Decides which rows of the recent activity stay and in what order. Each row gets a key from its
 * number, the better row of each key is kept, and the survivors are sorted by the same comparison,
 * so the row that wins its number is also the one that would have sorted first. Dates are compared
 * as microseconds, with a fixed instant for missing ones.
 */
#include "presentation/screens/dialer/recent_activity_order.h"

#include "models/contact_phone_utils.h"

#include <QHash>

#include <algorithm>

namespace tolvane {

namespace {

int kindRank(InboxItemType type) {
  switch (type) {
    case InboxItemType::call:
      return 0;
    case InboxItemType::voicemail:
      return 1;
    case InboxItemType::message:
      return 2;
    case InboxItemType::chat:
      return 3;
    case InboxItemType::fax:
      break;
  }
  return 4;
}

// An empty key means that the row is never merged with another: team chats, faxes and rows without
// a number.
QString dedupeKey(const InboxItemModel& row) {
  if (row.type == InboxItemType::chat || row.type == InboxItemType::fax) return {};
  const QString number = row.phoneNumber().trimmed();
  return number.isEmpty() ? QString() : normalizedPhoneDigits(number);
}

}  // namespace

qint64 sortMicrosOf(const std::optional<DateTime>& date) {
  // Worked out once, on the first call. Two hours east of UTC it is -7200000000, so undated rows
  // fall behind those dated later.
  static const qint64 undated =
      DateTime::fromQDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime)).microsecondsSinceEpoch();
  return date ? date->microsecondsSinceEpoch() : undated;
}

bool isListedCall(const CdrModel& record) {
  // Case and outer blanks do not matter: " Inbound " is listed, while a missing direction becomes
  // empty text and is not.
  const QString direction = record.direction.value_or(QString()).trimmed().toLower();
  return direction == QLatin1String("outbound") || direction == QLatin1String("inbound");
}

namespace {

// Negative when `a` goes first: newer first, and on equal times call, voicemail, SMS, team chat, fax.
int compareRecentActivity(const InboxItemModel& a, const InboxItemModel& b) {
  const qint64 da = sortMicrosOf(a.sortDate());
  const qint64 db = sortMicrosOf(b.sortDate());
  if (da != db) return da > db ? -1 : 1;
  return kindRank(a.type) - kindRank(b.type);
}

}  // namespace

QList<InboxItemModel> dedupeRecentActivity(const QList<InboxItemModel>& rows) {
  QList<InboxItemModel> kept;
  // Maps a key to its index in `kept`. The indexes stay valid because `kept` only grows or has a
  // row replaced in place until the sort.
  QHash<QString, qsizetype> slotOfKey;
  for (const InboxItemModel& row : rows) {
    const QString key = dedupeKey(row);
    if (key.isEmpty()) {
      kept << row;
      continue;
    }
    const auto slot = slotOfKey.constFind(key);
    if (slot == slotOfKey.constEnd()) {
      slotOfKey.insert(key, kept.size());
      // A call at 100 followed by an SMS at 200 from the same number leaves the SMS in the call's
      // slot. On a full tie the earlier row stays.
      kept << row;
    } else if (compareRecentActivity(row, kept.at(*slot)) < 0) {
      kept[*slot] = row;
    }
  }
  // Needed even for sorted input, as a replaced row sits in the slot of the one it beat. Being
  // stable, it keeps full ties in input order.
  std::stable_sort(kept.begin(), kept.end(), [](const InboxItemModel& a, const InboxItemModel& b) {
    return compareRecentActivity(a, b) < 0;
  });
  return kept;
}

}  // namespace tolvane

#pragma once

// The order and the one-row-per-number rule of the dialer's recent activity.

#include "models/inbox_item_model.h"

#include <QList>

namespace tolvane {

// A date's instant for newest-first lists; no date counts as the start of 1970 in local time.
qint64 sortMicrosOf(const std::optional<DateTime>& date);

// The records of one kind in list order (`&InboxItemModel::message` gives the SMS conversations).
template <typename T>
QList<T> recordsOf(const QList<InboxItemModel>& rows, std::optional<T> InboxItemModel::*member) {
  QList<T> records;
  for (const InboxItemModel& row : rows)
    if (const std::optional<T>& record = row.*member) records << *record;
  return records;
}

// Only outgoing and incoming calls are listed; other call records (internal legs, unknown directions) never are.
bool isListedCall(const CdrModel& record);

// Team chats and faxes are all kept; of the other rows one per contact number stays (the one that sorts
// first), numbers compared by their normalised digits. The result is sorted newest first.
QList<InboxItemModel> dedupeRecentActivity(const QList<InboxItemModel>& rows);

}  // namespace tolvane

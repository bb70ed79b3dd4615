#pragma once

#include <QDateTime>

namespace tolvane::test {

// A moment given on the UTC wall clock, to the minute.
inline QDateTime utc(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC); }

}  // namespace tolvane::test

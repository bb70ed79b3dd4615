#pragma once

// How a recent-activity row looks: its kind's icon, colour and label, the detail line under the name and
// the key that keeps a row's hover state while the list changes.

#include "models/inbox_item_model.h"

#include <QColor>
#include <QString>

namespace tolvane {

struct ActivityRowStyle {
  char32_t icon = 0;
  QColor colour;
  QString label;
};

ActivityRowStyle activityRowStyle(const InboxItemModel& item);
// Label, the number of a call when it is not the name, and the compact date, joined by "  ·  ".
QString activityDetailLine(const InboxItemModel& item, const QString& displayName);
QString activityRowKey(const InboxItemModel& item, int position);

}  // namespace tolvane

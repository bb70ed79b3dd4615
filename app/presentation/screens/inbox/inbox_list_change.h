#pragma once

// What one notification of an inbox list changed: the rows named (each in place or moved, the others in the
// same order among themselves), or the whole list.

#include <QSet>
#include <QtGlobal>

namespace tolvane {

struct ConversationListChange {
  bool wholeList = false;
  QSet<qint64> ids;
  static ConversationListChange whole() { return {.wholeList = true}; }
  void touch(qint64 id) {
    if (!wholeList) ids.insert(id);
  }
  void replaceAll() { *this = whole(); }
};

}  // namespace tolvane

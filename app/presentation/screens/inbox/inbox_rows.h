#pragma once

// What the inbox's two lists (the SMS conversations and the team chats) share: a row kept while its
// conversation stays listed, the update that keeps every row's widget and moves only the rows out of place,
// and the panel that says why a list's first page failed.

#include "presentation/widgets/hover_list_card.h"
#include "presentation/widgets/message_tile.h"

#include <QBoxLayout>
#include <QHash>
#include <QLayoutItem>
#include <QList>
#include <QString>

#include <functional>

class QScrollArea;

namespace tolvane {

class Tween;

// Room under a list for the floating button, and its distance from the page's corner.
inline constexpr int kInboxButtonMargin = 24;
inline constexpr int kInboxButtonSize = 56;

// One conversation's row, kept while its conversation stays listed.
struct InboxRow {
  qint64 id = 0;
  // What the list's layout holds: the tile itself, or (chats) the frame the search folds.
  QWidget* frame = nullptr;
  MessageTile* tile = nullptr;
  Tween* fold = nullptr;
  // What the search looks in: the title (SMS, as shown), or the lower-case title and preview (chats).
  QString title;
  QString preview;
};

// Where a list says why its first page failed: the panel is made again whenever the reason changes.
struct InboxFailurePanel {
  QBoxLayout* layout = nullptr;
  int index = 0;
  QWidget* panel = nullptr;
  QString reason;

  // Shows the panel with `reason` (hides it when empty); `retry` asks for the first page again.
  void show(const QString& reason, const std::function<void()>& retry);
};

// A scroll area that shows the page's background through it.
QScrollArea* inboxTransparentScroll(QWidget* content);

void dropInboxRows(QBoxLayout* layout, QList<InboxRow>& rows);

// A change of a list: the rows of listed conversations brought up to date by `refresh`, rows of new
// conversations made by `make`, rows of those gone dropped, and the rows put in list order.
template <typename Item, typename Make, typename Refresh>
QList<InboxRow> keepInboxRows(const QList<InboxRow>& shown, const QList<Item>& items, QBoxLayout* layout, Make make,
                              Refresh refresh) {
  QMultiHash<qint64, qsizetype> shownAt;
  shownAt.reserve(shown.size());
  for (qsizetype i = 0; i < shown.size(); ++i) shownAt.insert(shown[i].id, i);
  QList<InboxRow> rows;
  rows.reserve(items.size());
  const int count = int(items.size());
  for (int i = 0; i < count; ++i) {
    const HoverListCardPosition position = cardPositionOf(i, count);
    const auto found = shownAt.find(items[i].id);
    if (found == shownAt.end()) {
      rows << make(items[i], position);
      layout->insertWidget(i, rows.last().frame);
      continue;
    }
    InboxRow row = shown[found.value()];
    shownAt.erase(found);
    refresh(row, items[i], position);
    // The rows before this one are in place already, so this row is here or further down: moving only the
    // rows out of place moves one row for a conversation that rose to the top.
    const QLayoutItem* here = layout->itemAt(i);
    if (!here || here->widget() != row.frame) {
      layout->removeWidget(row.frame);
      layout->insertWidget(i, row.frame);
    }
    rows << row;
  }
  QList<InboxRow> gone;
  for (const qsizetype at : std::as_const(shownAt)) gone << shown[at];
  dropInboxRows(layout, gone);
  return rows;
}

// A row the change left in place keeps its content; only its card's position in the list may move.
void moveInboxRowCard(InboxRow& row, HoverListCardPosition position);

}  // namespace tolvane

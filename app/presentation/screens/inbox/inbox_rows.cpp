/*
 * Works on box layouts that the inbox lists own. A widget taken out is first removed from its
 * layout and hidden, then deleted through deleteLater, so a handler still running on it, such as a
 * tap on retry, can finish.
 */
#include "presentation/screens/inbox/inbox_rows.h"

#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/empty_content.h"

#include <QScrollArea>

namespace tolvane {

void InboxFailurePanel::show(const QString& why, const std::function<void()>& retry) {
  // The same reason keeps the panel, and with it the retry it was first given. An empty reason
  // with no panel goes on and returns below.
  if (panel && reason == why) return;
  if (panel) {
    layout->removeWidget(panel);
    panel->hide();
    panel->deleteLater();
    panel = nullptr;
  }
  reason = why;
  if (why.isEmpty()) return;
  auto* shown = new EmptyContent({.subtitle = why, .onRefresh = retry, .icon = icons::error,
                                  .iconColor = palette::error()},
                                 layout->parentWidget());
  shown->setObjectName(QStringLiteral("inboxListFailure"));
  layout->insertWidget(index, shown, 1);
  panel = shown;
}

QScrollArea* inboxTransparentScroll(QWidget* content) {
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  return scroll;
}

void dropInboxRows(QBoxLayout* layout, QList<InboxRow>& rows) {
  for (const InboxRow& row : rows) {
    layout->removeWidget(row.frame);
    row.frame->hide();
    row.frame->deleteLater();
  }
  rows.clear();
}

void moveInboxRowCard(InboxRow& row, HoverListCardPosition position) {
  // setContent is skipped for a row whose card position is unchanged, so an update touches few
  // tiles.
  if (row.tile->content().position == position) return;
  MessageTile::Content moved = row.tile->content();
  moved.position = position;
  row.tile->setContent(moved);
}

}  // namespace tolvane

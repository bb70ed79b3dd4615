/*
 * Builds one conversation row as a grid of labels and turns a left click on it into a callback.
 * The constructor lays out everything once from the content it is given, so a changed conversation
 * needs a new tile. The labels are children of the tile and go with it.
 */
#include "presentation/screens/inbox/message_tile.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>

namespace tolvane {

MessageTile::MessageTile(Content content, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), content_(std::move(content)), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("messageTile"));
  setCursor(Qt::PointingHandCursor);
  // A QWidget subclass paints no stylesheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#messageTile{background:#1f2329;border-radius:10px;}"
                               "#messageTile:hover{background:#2a2f37;}"));
  const bool unread = content_.unreadCount > 0;
  const QString muted = unread ? QStringLiteral("color:#ffffff;") : QStringLiteral("color:#9aa3ad;");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setHorizontalSpacing(8);
  auto* title = new QLabel(content_.title, this);
  title->setStyleSheet(QStringLiteral("font-weight:600;color:#ffffff;"));
  grid->addWidget(title, 0, 0);
  auto* time = new QLabel(content_.time, this);
  time->setStyleSheet(muted);
  grid->addWidget(time, 0, 1, Qt::AlignRight);
  if (!content_.subtitle.isEmpty()) {
    auto* preview = new QLabel(content_.subtitle, this);
    preview->setStyleSheet(muted);
    // Message text is shown literally; Qt's automatic format would render markup in it.
    preview->setTextFormat(Qt::PlainText);
    grid->addWidget(preview, 1, 0);
  }
  if (unread) {
    auto* badge = new QLabel(QString::number(content_.unreadCount), this);
    badge->setObjectName(QStringLiteral("unreadBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumWidth(20);
    badge->setStyleSheet(QStringLiteral("background:#22a55b;color:#ffffff;border-radius:10px;padding:1px 6px;"));
    grid->addWidget(badge, 1, 1, Qt::AlignRight);
  }
  title->setTextFormat(Qt::PlainText);
  grid->setColumnStretch(0, 1);
}

void MessageTile::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // Qt delivers the release to the widget that was pressed even after the pointer has left it, so
  // dragging off the tile cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

}  // namespace tolvane

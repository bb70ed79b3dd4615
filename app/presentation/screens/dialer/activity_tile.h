#pragma once

// One row of the recent-activity sidebar: initials, name, the kind's icon with the detail line, an unread
// pill and, on call rows, a call-back button. A click opens the item; a double click on a call row calls back.

#include "models/inbox_item_model.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace tolvane {

class ElidedLabel;
class NameAvatar;

class ActivityTile : public QWidget {
  Q_OBJECT
 public:
  // `callBack` is set for call rows only.
  ActivityTile(std::function<void()> open, std::function<void()> callBack, QWidget* parent = nullptr);

  void setItem(const InboxItemModel& item, const QString& displayName, qint64 unread);
  bool isHovered() const { return hovered_; }
  QString nameText() const;
  QString detailText() const;
  // The unread figure shown, empty without a pill.
  QString unreadText() const;
  bool hasCallButton() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void setHovered(bool hovered);

  std::function<void()> open_;
  std::function<void()> callBack_;
  QWidget* avatarSlot_;
  NameAvatar* avatar_ = nullptr;
  QString avatarName_;
  ElidedLabel* name_;
  QLabel* icon_;
  ElidedLabel* detail_;
  QLabel* pill_;
  QToolButton* call_ = nullptr;
  // Real time, not the program clock: it has to end with the window system's own double-click interval, which
  // the events measure in real time.
  QTimer pendingOpen_;
  bool hovered_ = false;
};

}  // namespace tolvane

#pragma once

// The building blocks of the contact sidebar: a card with a clickable header and a collapsible body, a media
// thumbnail, a link row, and the one way media and links leave the program.

#include "presentation/screens/contact_details/sidebar/contact_sidebar_items.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>

#include <functional>

class QVBoxLayout;

namespace tolvane::sidebar {

// Only web addresses go to the system's URL handler; anything else is ignored.
bool openWebAddress(const QString& text);

// A card: header (icon, title, badge, optional trailing button, chevron) over a body shown while expanded.
class SectionCard : public QFrame {
  Q_OBJECT
 public:
  SectionCard(char32_t icon, const QString& title, std::function<void()> onToggle, QWidget* parent = nullptr);
  void setBadge(int count);
  void setExpanded(bool expanded);
  void addTrailing(QWidget* button);
  QVBoxLayout* body() const { return body_; }
  QWidget* bodyWidget() const { return bodyWidget_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* header_;
  QLabel* badge_;
  QLabel* chevron_;
  QWidget* bodyWidget_;
  QVBoxLayout* body_;
  class QHBoxLayout* headerRow_;
  std::function<void()> onToggle_;
};

class MediaThumb : public QFrame {
  Q_OBJECT
 public:
  MediaThumb(ContactMediaItem item, std::function<void()> onTap, QWidget* parent = nullptr);
  // What the cell draws: "picture", "loading" or "file".
  QString shows() const { return shows_; }
  const ContactMediaItem& item() const { return item_; }
  // Square cells that follow the grid's column width.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void load();
  ContactMediaItem item_;
  std::function<void()> onTap_;
  QPixmap picture_;
  QString shows_ = QStringLiteral("file");
  bool hovered_ = false;
};

class LinkTile : public QFrame {
  Q_OBJECT
 public:
  explicit LinkTile(ContactSharedLink link, QWidget* parent = nullptr);
  const ContactSharedLink& link() const { return link_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ContactSharedLink link_;
  QLabel* openIcon_;
};

}  // namespace tolvane::sidebar

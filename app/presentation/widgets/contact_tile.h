#pragma once

// One row of the contacts list: the initials avatar and the name on a hover card that opens the contact,
// and at its end the row's menu (edit, text, call) or, for a contact without a number, an arrow that opens it.

#include "presentation/widgets/hover_list_card.h"

#include <QWidget>

#include <functional>

class QToolButton;
class QMenu;

namespace tolvane {

class ElidedLabel;

struct ContactTileOptions {
  QString name;
  QString phoneNumber;
  std::function<void()> onCall;
  std::function<void()> onOpen;
  std::function<void()> onMessage;  // none: no "Text" item
  std::function<void()> onEdit;     // none: no "Edit Contact" item
  HoverListCardPosition position = HoverListCardPosition::standalone;
  bool compact = false;
};

// A name made only of digits, "-", "(", ")", "+" and white space: it is a number, drawn grey.
bool nameIsNumberLike(const QString& name);

class ContactTile : public QWidget {
  Q_OBJECT
 public:
  explicit ContactTile(ContactTileOptions options, QWidget* parent = nullptr);

  ElidedLabel* nameLabel() const { return name_; }
  // Exactly one of the two: the menu for a contact with a number, else the arrow.
  QToolButton* menuButton() const { return menuButton_; }
  QToolButton* arrowButton() const { return arrow_; }
  QMenu* menu() const { return menu_; }

 private:
  ElidedLabel* name_;
  QToolButton* menuButton_ = nullptr;
  QToolButton* arrow_ = nullptr;
  QMenu* menu_ = nullptr;
};

}  // namespace tolvane

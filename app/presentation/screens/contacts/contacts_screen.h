#pragma once

// The contacts tab's page: the shell's app bar (its search narrows the rows), the loaded contacts as one
// stack of row cards inside the call-history frame, shimmering rows while the first page loads, a spinner
// while a further one does, the empty block, and the add button for roles that may create contacts. Rows
// that do not match the search fold away rather than leave the list. Everything it shows comes from the
// controller.

#include "models/contact_model.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class QScrollArea;
class QVBoxLayout;

namespace tolvane {

class AppActionButton;
class ContactsController;
class ContactTile;
class Loader;
class NavAppbar;
class Tween;

struct ContactFormInput;
class ContactFormSheet;

// The contact sheet saving through `controller`: the given contact updated, else a new one added. The sheet
// closes with the controller (an account switch), whose saving flag it shows.
ContactFormSheet* openContactSheet(ContactsController& controller, const ContactFormInput& input);

class ContactsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ContactsScreen(ContactsController& controller, QWidget* parent = nullptr);

  NavAppbar* appBar() const { return appBar_; }
  QScrollArea* list() const { return scroll_; }
  // The tiles in list order, shown or folded away.
  QList<ContactTile*> tiles() const;
  // The tiles the search leaves open.
  QList<ContactTile*> shownTiles() const;
  // Null when the role may not create contacts.
  AppActionButton* addButton() const { return add_; }
  bool showsPlaceholder() const;
  bool showsEmpty() const;
  bool showsPageSpinner() const;

  // Opens the contact form: a new contact without `contact`.
  void showContactSheet(const std::optional<ContactModel>& contact);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Row {
    QWidget* frame;
    ContactTile* tile;
    Tween* fold;
    ContactModel contact;
  };

  // May the user text and edit contacts: the row menu's items.
  static std::pair<bool, bool> rowRights();
  void renderRows();
  void renderState();
  void applySearch();
  void renderAddButton();
  void placeAddButton();

  QPointer<ContactsController> controller_;
  NavAppbar* appBar_;
  QWidget* listArea_;
  QWidget* placeholder_;
  QWidget* empty_;
  QScrollArea* scroll_;
  QVBoxLayout* rowsColumn_;
  Loader* pageSpinner_;
  AppActionButton* add_ = nullptr;
  QList<Row> rows_;
  std::pair<bool, bool> shownRights_;
  bool compact_ = false;
};

}  // namespace tolvane

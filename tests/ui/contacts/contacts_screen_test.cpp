// The contacts list screen over the controller against the backend double: rows as one card stack, the
// search folding rows away and opening them again, the row menu and the add button as the role allows, and
// a contact added through the form sheet showing at the top of the list.
#include "ui/contacts/contacts_fixture.h"
#include "services/contacts/contacts_service.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "presentation/navigation/motion.h"
#include "presentation/navigation/overlay.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/screens/contacts/contacts_screen.h"
#include "presentation/widgets/app_action_button.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/contact_form_sheet.h"
#include "presentation/widgets/contact_tile.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/nav_appbar.h"
#include "presentation/widgets/phone_field/phone_field.h"
#include "support/seam_stand_ins.h"

namespace tolvane {
namespace {

using test::contactJson;

using test::q;

// Hosts the screen in a real window: page holds the screen, and the overlay spans window and page
// so that sheets and menus have somewhere to open. The backend, the signed-in user and the
// recorded toasts and actions come from the base fixture.
class ContactsScreenTest : public test::ContactsListTest {
 protected:
  // The base part runs first, because the registry entry and the later make() build on what it
  // sets up.
  void SetUp() override {
    test::ContactsListTest::SetUp();
    // With motion off, a fold or a closing sheet needs no animation time, so a case can read the
    // rows after one settleEvents().
    motion::setEnabled(false);
    Registry::instance().put<ShellNeighbours>(new test::StandInShellNeighbours, {}, RegistryScope::Process);
    window.resize(1100, 860);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    page = new QWidget(&window);
    pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    overlay = std::make_unique<Overlay>(&window, page);
    Overlay::setMain(overlay.get());
  }
  void TearDown() override {
    // The screen was built on a reference to the controller, so it has to go before the base
    // TearDown() resets that controller. Deleting is harmless when show() was never called, as the
    // pointer is then null.
    delete screen;
    test::settleEvents();
    // The main overlay is a global pointer. It is cleared before the overlay is destroyed so that
    // nothing run in between finds a dead one.
    Overlay::setMain(nullptr);
    overlay.reset();
    test::settleEvents();
    Registry::instance().remove<ShellNeighbours>();
    // Motion is a process-wide switch, so it is put back for the tests that follow.
    motion::setEnabled(true);
    test::ContactsListTest::TearDown();
  }

  // Builds a new controller through make(), which destroys the previous one; a screen from an
  // earlier call must therefore be deleted first. The contacts must already be in the backend
  // double, since the wait ends on the first tiles or on the empty state.
  void show() {
    screen = new ContactsScreen(make());
    pageLayout->addWidget(screen);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::waitUntil([&] { return !screen->tiles().isEmpty() || screen->showsEmpty(); }));
  }

  // Reads the shown tiles, not tiles(), so a row folded away by the search is missing here while
  // it still counts there.
  QStringList shownNames() const {
    QStringList names;
    for (ContactTile* tile : screen->shownTiles()) names << tile->nameLabel()->text();
    return names;
  }
  static QStringList menuItems(ContactTile* tile) {
    QStringList items;
    for (QAction* action : tile->menu()->actions()) items << action->text();
    return items;
  }

  QWidget window;
  QWidget* page = nullptr;
  QVBoxLayout* pageLayout = nullptr;
  std::unique_ptr<Overlay> overlay;
  ContactsScreen* screen = nullptr;
};

// The cases address these rows by position: 0 has every right-dependent action, 2 has a number for
// a name, and 3 has no number. The two e-mail addresses give the search something to match besides
// the names.
Json someContacts() {
  Json ada = contactJson(1, "Ada Byron", "+15125550001");
  ada["email"] = "ada@analytical.example";
  Json grace = contactJson(2, "Grace Hopper", "+15125550002");
  grace["email"] = "grace@navy.example";
  return Json::array({ada, grace, contactJson(3, "+1 (555) 123-4567", "+15551234567"), contactJson(4, "No Number", "")});
}

TEST_F(ContactsScreenTest, RowsFormOneStackAndTheSearchFoldsThem) {
  putContacts(7, someContacts());
  show();
  ASSERT_EQ(screen->tiles().size(), 4);
  EXPECT_FALSE(screen->showsPlaceholder());
  EXPECT_EQ(shownNames(), (QStringList{"Ada Byron", "Grace Hopper", "+1 (555) 123-4567", "No Number"}));

  screen->appBar()->openSearch();
  screen->appBar()->searchField()->setText(q("NAVY.ex"));
  test::settleEvents();
  EXPECT_EQ(controller->searchText.value(), q("NAVY.ex"));
  EXPECT_EQ(shownNames(), QStringList{q("Grace Hopper")});
  EXPECT_FALSE(screen->tiles()[0]->isVisibleTo(screen)) << "a row that does not match folds away";
  EXPECT_EQ(screen->tiles().size(), 4) << "rows are never removed by the search";

  // Closing the search must also drop its text as a filter, or three rows would stay folded.
  screen->appBar()->closeSearch();
  test::settleEvents();
  EXPECT_EQ(shownNames().size(), 4);
  EXPECT_TRUE(screen->tiles()[0]->isVisibleTo(screen));
}

// The directory changing elsewhere (a contact saved from a call row, a reload) draws the rows again, with
// the search still applied.
TEST_F(ContactsScreenTest, RowsAreDrawnAgainWhenTheDirectoryChanges) {
  putContacts(7, someContacts());
  show();
  screen->appBar()->openSearch();
  screen->appBar()->searchField()->setText(q("grace"));
  test::settleEvents();
  // These pointers are kept for comparison and must not be followed later, because redrawing
  // replaces the tiles.
  const QList<ContactTile*> before = screen->tiles();
  // Linus enters the directory but not the loaded page of the list, so the redraw still yields
  // four tiles, the folded ones included.
  ContactsService::instance().upsertInDirectory(ContactModel::fromJson(contactJson(5, "Linus", "+15125550005")));
  test::settleEvents();
  const QList<ContactTile*> after = screen->tiles();
  ASSERT_EQ(after.size(), before.size());
  for (int i = 0; i < after.size(); ++i) EXPECT_NE(after[i], before[i]) << i;
  EXPECT_EQ(shownNames(), QStringList{q("Grace Hopper")});
}

TEST_F(ContactsScreenTest, TheRowShowsWhatTheRoleAllows) {
  putContacts(7, someContacts());
  struct Case {
    QStringList rights;
    QStringList menu;
    bool addButton;
  };
  // Full rights give three menu entries and the add button. With contact.read alone, Call remains,
  // so calling depends on neither the update nor the text right.
  const Case cases[] = {
      {test::kContactRights, {"Edit Contact", "Text", "Call"}, true},
      {{q("contact.read")}, {"Call"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rights.join(u',').toStdString());
    signInAs(test::contactsUser(c.rights));
    // The second pass still has the first pass's screen, which must go before show() replaces its
    // controller. In the first pass the pointer is null.
    delete screen;
    show();
    ContactTile* ada = screen->tiles()[0];
    ASSERT_TRUE(ada->menuButton());
    EXPECT_EQ(menuItems(ada), c.menu);
    EXPECT_EQ(screen->addButton() != nullptr, c.addButton);
    ContactTile* noNumber = screen->tiles()[3];
    // This holds in both passes: without a number the row has no menu even for a user who may edit
    // contacts.
    EXPECT_FALSE(noNumber->menuButton());
    ASSERT_TRUE(noNumber->arrowButton()) << "a row without a number opens with an arrow";
  }
  actions.clear();
  // The screen left from the last pass belongs to the read-only user. The arrow goes to the open
  // port without the composer, hence "open" and not "text" in the recorded action.
  QTest::mouseClick(screen->tiles()[3]->arrowButton(), Qt::LeftButton);
  EXPECT_EQ(actions, QStringList{q("open No Number")});

  // A role that changes while the list shows: the menus and the add button follow it.
  signInAs(test::contactsUser(test::kContactRights));
  // No new screen is made here. The controller was given the observable user, so setting that and
  // running the queued events has to be enough.
  test::settleEvents();
  EXPECT_EQ(menuItems(screen->tiles()[0]), (QStringList{"Edit Contact", "Text", "Call"}));
  EXPECT_TRUE(screen->addButton());
}

// Digits with plus, brackets, spaces and hyphens count as a number. A letter rules it out, and so
// do a dot and an empty name.
TEST(ContactTileName, NumberLikeNamesAreGrey) {
  const struct {
    const char* name;
    bool numberLike;
  } cases[] = {{"+1 (555) 123-4567", true}, {"5551234567", true}, {"Ada 2", false}, {"", false}, {"555.123", false}};
  for (const auto& c : cases) EXPECT_EQ(nameIsNumberLike(q(c.name)), c.numberLike) << c.name;
}

TEST_F(ContactsScreenTest, AContactAddedThroughTheFormShowsAtTheTop) {
  putContacts(7, someContacts());
  show();
  ASSERT_TRUE(screen->addButton());
  QTest::mouseClick(screen->addButton(), Qt::LeftButton);
  ContactFormSheet* sheet = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    // A sheet can exist as a child of the window without being on show, so visibility decides
    // which one is taken.
    for (auto* s : window.findChildren<ContactFormSheet*>())
      if (s->isVisible()) sheet = s;
    return sheet != nullptr;
  }));
  // The name is typed in lower case and expected back as "Linus Pauling", so the capitals are
  // added on the way to the row.
  QTest::keyClicks(sheet->nameField(), "linus pauling");
  // Ten digits go in without a country; the field's starting country adds +1, which gives
  // +15125550188.
  QTest::keyClicks(sheet->phoneField()->field()->input(), "5125550188");
  QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
  // The sheet closing and the row appearing are awaited separately, as the list may be redrawn on
  // a later turn.
  ASSERT_TRUE(test::waitUntil([&] { return overlay->openCount() == 0; }));
  ASSERT_TRUE(test::waitUntil([&] { return screen->tiles().size() == 5; }));
  EXPECT_EQ(screen->tiles()[0]->nameLabel()->text(), q("Linus Pauling"));
  EXPECT_EQ(controller->rows.value()->at(0).phoneNumber, q("+15125550188"));
  EXPECT_EQ(toasts->successes, QStringList{q("Contact added successfully")});
}

// The wait in show() ends through showsEmpty() here, since no tile will ever come.
TEST_F(ContactsScreenTest, AnEmptyDirectorySaysSo) {
  putContacts(7, Json::array());
  show();
  EXPECT_TRUE(screen->showsEmpty());
  EXPECT_FALSE(screen->showsPlaceholder());
  EXPECT_TRUE(screen->tiles().isEmpty());
}

}  // namespace
}  // namespace tolvane

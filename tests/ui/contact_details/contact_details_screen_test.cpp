// The contact page's layouts against the double: from 780 pixels wide the sidebar sits beside the feed;
// below that it lives in an end drawer that the header's menu opens, and the layout follows the width live.
#include "ui/contact_details/contact_details_fixture.h"

#include "presentation/screens/contact_details/contact_details_screen.h"
#include "presentation/screens/contact_details/contact_end_drawer.h"
#include "presentation/screens/contact_details/contact_sidebar_binding.h"
#include "presentation/screens/contacts/sidebar/contact_details_sidebar.h"
#include "presentation/screens/contacts/sidebar/contact_sidebar_state.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/overlay.h"
#include "presentation/widgets/chat_field/chat_field.h"
#include "presentation/widgets/contact_form_sheet.h"

#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

namespace tolvane {
namespace {

using test::ContactDetailsTest;

class ContactDetailsScreenTest : public ContactDetailsTest {
 protected:
  void TearDown() override {
    test::waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    screen.reset();
    ContactDetailsTest::TearDown();
  }
  ContactDetailsScreen& show(int width, ContactModel contact = demoContact(0)) {
    screen = std::make_unique<ContactDetailsScreen>(std::make_unique<ContactDetailsController>(
        user, std::make_unique<test::RecordingPlayer>(), ContactDetailsArguments{.contact = contact}));
    attachContactSidebar(*screen);
    screen->resize(width, 700);
    screen->show();
    settle();
    return *screen;
  }
  void settle() {
    test::waitUntil([&] {
      return !screen->controller().isLoadingActivity.value() && ApiDatasource::instance().requestsInFlight() == 0;
    });
    test::settleEvents();
  }
  // The sidebars on screen, with their places in the page.
  QList<ContactDetailsSidebar*> shownSidebars() const {
    QList<ContactDetailsSidebar*> shown;
    for (auto* s : screen->findChildren<ContactDetailsSidebar*>())
      if (s->isVisibleTo(screen.get())) shown << s;
    return shown;
  }
  QAction* menuEntry(const char* name) const {
    auto* menu = screen->menuButton()->findChild<QMenu*>(QStringLiteral("contactPageMenu"));
    if (!menu) return nullptr;
    Q_EMIT menu->aboutToShow();
    return menu->findChild<QAction*>(QLatin1String(name));
  }
  QAction* sidebarEntry() const { return menuEntry("sidebar"); }

  std::unique_ptr<ContactDetailsScreen> screen;
};

TEST_F(ContactDetailsScreenTest, TheSidebarMovesBetweenThePanelAndTheEndDrawerAsTheWidthCrosses780) {
  show(900);
  auto* state = screen->findChild<ContactSidebarState*>();
  ASSERT_TRUE(state);
  for (const int width : {900, 700, 900}) {
    SCOPED_TRACE(width);
    screen->resize(width, 700);
    settle();
    const bool wide = width >= ContactDetailsScreen::kWideLayoutWidth;
    EXPECT_EQ(screen->isWideLayout(), wide);
    EXPECT_FALSE(screen->sidebarDrawer()->isOpen()) << "the drawer is closed after every switch";
    EXPECT_FALSE(state->isSidebarDrawerOpen());
    EXPECT_EQ(screen->menuButton()->isVisibleTo(screen.get()), !wide);
    if (wide) {
      const auto shown = shownSidebars();
      ASSERT_EQ(shown.size(), 1);
      EXPECT_TRUE(screen->sidebarSlot()->isAncestorOf(shown[0])) << "beside the feed";
      EXPECT_EQ(screen->sidebarDrawer()->content(), nullptr) << "no end drawer in the wide layout";
      continue;
    }
    EXPECT_TRUE(shownSidebars().isEmpty()) << "hidden in the drawer until it opens";
    EXPECT_FALSE(screen->sidebarSlot()->isVisibleTo(screen.get()));

    // The menu's sidebar entry opens the drawer along the right edge.
    QAction* entry = sidebarEntry();
    ASSERT_TRUE(entry);
    Q_EMIT screen->menuButton()->findChild<QMenu*>()->aboutToShow();
    EXPECT_EQ(entry->text(), QStringLiteral("Media, Links")) << "no notes word without the right to read notes";
    entry->trigger();
    test::settleEvents();
    EXPECT_TRUE(screen->sidebarDrawer()->isOpen());
    EXPECT_TRUE(state->isSidebarDrawerOpen());
    const auto shown = shownSidebars();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(screen->sidebarDrawer()->isAncestorOf(shown[0]));
    const QRect place(shown[0]->mapTo(screen.get(), QPoint(0, 0)), shown[0]->size());
    EXPECT_EQ(place.right(), screen->rect().right());
    EXPECT_EQ(place.width(), 310);
    EXPECT_EQ(place.height(), screen->height());
    EXPECT_EQ(screen->composer()->editor()->focusPolicy(), Qt::NoFocus);

    // A tap on the dimmed page closes it; opened again, it closes when the page widens.
    QTest::mouseClick(screen->sidebarDrawer(), Qt::LeftButton, {}, QPoint(20, 300));
    EXPECT_FALSE(screen->sidebarDrawer()->isOpen());
    EXPECT_FALSE(state->isSidebarDrawerOpen());
    EXPECT_NE(screen->composer()->editor()->focusPolicy(), Qt::NoFocus);
    entry->trigger();
    EXPECT_TRUE(screen->sidebarDrawer()->isOpen());
  }
}

// Back closes an open search first. In the shell's tab body the page then closes its pane and leaves the shell
// where it is; once the pane is closed (or as a page of its own) it goes back one page.
TEST_F(ContactDetailsScreenTest, BackClosesTheSearchThenTheEmbeddedPaneAndOnlyThenThePage) {
  QStackedWidget view;
  Navigator navigator(&view);
  for (const char* path : {"/nav", "/contact-details"})
    navigator.define({.path = QLatin1String(path), .build = [](const QVariant&) { return new QWidget; }});
  Navigator::setMain(&navigator);
  const std::unique_ptr<Navigator, void (*)(Navigator*)> unset(&navigator, [](Navigator*) { Navigator::setMain(nullptr); });
  navigator.push(QStringLiteral("/nav"));
  navigator.push(QStringLiteral("/contact-details"));
  show(900);
  bool paneOpen = true;
  int closes = 0;
  screen->setEmbedded([&] { return paneOpen; }, [&] {
    ++closes;
    paneOpen = false;
  });
  const QStringList both{QStringLiteral("/nav"), QStringLiteral("/contact-details")};

  screen->controller().openSearch();
  screen->back();
  EXPECT_FALSE(screen->controller().isSearchOpen.value());
  EXPECT_EQ(closes, 0) << "the search goes first";
  EXPECT_EQ(navigator.routeStack(), both);

  screen->back();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(navigator.routeStack(), both) << "the embedded page never pops the shell";

  screen->back();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(navigator.routeStack(), QStringList{QStringLiteral("/nav")}) << "not embedded: back one page";
}

// The contact's edit action: in the wide header a button, in the narrow menu "Save Contact" for a number not
// yet saved and "Edit Contact" for a saved contact, each only with the matching right. The sheet edits the
// saved contact, or is prefilled with the number (and the name, unless it is only the number again).
TEST_F(ContactDetailsScreenTest, TheEditActionSavesANumberOrEditsTheSavedContact) {
  QWidget window;
  window.resize(900, 700);
  QStackedWidget pages(&window);
  Overlay overlay(&window, &pages);
  Overlay::setMain(&overlay);
  const std::unique_ptr<Overlay, void (*)(Overlay*)> unset(&overlay, [](Overlay*) { Overlay::setMain(nullptr); });
  window.show();
  const ContactModel saved = demoContact(0);
  const ContactModel named = ContactModel::unsaved(QStringLiteral("+15125557001"), QStringLiteral("Robin Diaz"));
  const ContactModel bare = ContactModel::unsaved(QStringLiteral("+15125557002"), QStringLiteral(" +15125557002 "));
  struct Case {
    const char* what;
    ContactModel contact;
    QStringList rights;
    QString entry;  // empty: no edit action
    bool edits;
    QString name;
  };
  const QStringList all = test::contactPageRights();
  QStringList noUpdate = all, noCreate = all;
  noUpdate.removeAll(QStringLiteral("contact.update"));
  noCreate.removeAll(QStringLiteral("contact.create"));
  const QList<Case> cases{
      {"saved", saved, all, QStringLiteral("Edit Contact"), true, saved.name},
      {"saved without the right to update", saved, noUpdate, {}, true, {}},
      {"a named number", named, all, QStringLiteral("Save Contact"), false, QStringLiteral("Robin Diaz")},
      {"a number named by itself", bare, all, QStringLiteral("Save Contact"), false, QString()},
      {"a number without the right to create", named, noCreate, {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    signInAs(test::contactsUser(c.rights));
    show(600, c.contact);
    QAction* edit = menuEntry("edit");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->isVisible(), !c.entry.isEmpty());
    screen->resize(900, 700);
    test::settleEvents();
    EXPECT_EQ(screen->editButton()->isVisibleTo(screen.get()), !c.entry.isEmpty()) << "the wide header's button";
    if (c.entry.isEmpty()) continue;
    EXPECT_EQ(edit->text(), c.entry);

    screen->showEditContactSheet();
    test::settleEvents();
    auto* sheet = window.findChild<ContactFormSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->isEdit(), c.edits);
    EXPECT_EQ(sheet->nameField()->text(), c.name);
    const QPointer<ContactFormSheet> guard(sheet);
    sheet->close();
    test::settleEvents();
    delete guard.data();
  }
}

// A feed longer than the page opens at its newest row, though the rows reach their full height only over
// several layout passes after the feed is built; once the user scrolls up, later layout leaves the place the
// user chose.
TEST_F(ContactDetailsScreenTest, ALongFeedOpensAtItsNewestRowAndKeepsThePlaceTheUserScrollsTo) {
  const ContactModel contact = demoContact(0);
  Json calls = Json::array();
  const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-5);
  for (int i = 0; i < 40; ++i) {
    calls.push_back({{"id", 70000 + i}, {"user_id", 101}, {"phone_number", contact.phoneNumber.toStdString()},
                     {"direction", i % 2 ? "inbound" : "outbound"}, {"status", "answered"}, {"call_duration", 60 + i},
                     {"created_at", start.addSecs(i * 1800).toString(Qt::ISODateWithMs).toStdString()}});
  }
  backend.control("POST", QStringLiteral("/messaging/calls"), {{"organization_id", 7}, {"cdrs", calls}});
  show(900, contact);
  auto* feed = screen->findChild<QWidget*>(QStringLiteral("contactFeed"));
  ASSERT_TRUE(feed);
  QScrollArea* area = nullptr;
  for (QWidget* w = feed; w && !area; w = w->parentWidget()) area = qobject_cast<QScrollArea*>(w);
  ASSERT_TRUE(area);
  QScrollBar* bar = area->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 2 * area->viewport()->height()) << "the feed is several pages long";
  EXPECT_EQ(bar->value(), bar->maximum());

  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  const int chosen = bar->value();
  ASSERT_LT(chosen, bar->maximum());
  screen->resize(900, 600);
  settle();
  EXPECT_EQ(bar->value(), chosen);
}

}  // namespace
}  // namespace tolvane

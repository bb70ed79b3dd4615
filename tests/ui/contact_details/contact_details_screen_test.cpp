// The contact page's layouts against the double: from 780 pixels wide the sidebar sits beside the feed;
// below that it lives in an end drawer that the header's menu opens, and the layout follows the width live.
#include "ui/contact_details/contact_details_fixture.h"

#include "presentation/screens/contact_details/contact_details_screen.h"
#include "presentation/screens/contact_details/contact_end_drawer.h"
#include "presentation/screens/contact_details/contact_sidebar_binding.h"
#include "presentation/screens/contacts/sidebar/contact_details_sidebar.h"
#include "presentation/screens/contacts/sidebar/contact_sidebar_state.h"
#include "presentation/widgets/chat_field/chat_field.h"

#include <QMenu>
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
  ContactDetailsScreen& show(int width) {
    screen = std::make_unique<ContactDetailsScreen>(std::make_unique<ContactDetailsController>(
        user, std::make_unique<test::RecordingPlayer>(), ContactDetailsArguments{.contact = demoContact(0)}));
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
  QAction* sidebarEntry() const {
    auto* menu = screen->menuButton()->findChild<QMenu*>(QStringLiteral("contactPageMenu"));
    return menu ? menu->findChild<QAction*>(QStringLiteral("sidebar")) : nullptr;
  }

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

}  // namespace
}  // namespace tolvane

// The contact page's layouts against the double: from 780 pixels wide the sidebar sits beside the feed;
// below that it lives in an end drawer that the header's menu opens, and the layout follows the width live.
#include "ui/contact_details/contact_details_fixture.h"

#include "presentation/screens/contact_details/contact_details_screen.h"
#include "presentation/screens/contact_details/contact_end_drawer.h"
#include "presentation/screens/contact_details/contact_sidebar_binding.h"
#include "presentation/screens/contact_details/sidebar/contact_details_sidebar.h"
#include "presentation/screens/contact_details/sidebar/contact_sidebar_state.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/overlay.h"
#include "presentation/widgets/chat_field/chat_field.h"
#include "presentation/widgets/contact_form_sheet.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/screens/contact_details/contact_feed_tiles.h"
#include "presentation/widgets/chat_field/chat_attachment_drop_zone.h"
#include "presentation/widgets/open_conversation_scope.h"
#include "services/messaging/chat_notification_service.h"

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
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
      return !screen->controller().timeline().isLoadingActivity.value() && ApiDatasource::instance().requestsInFlight() == 0;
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
  // Forty calls with the contact, one every half hour from five days ago: a feed several pages long.
  void seedCalls(const ContactModel& contact, int firstId) {
    Json calls = Json::array();
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-5);
    for (int i = 0; i < 40; ++i) {
      calls.push_back({{"id", firstId + i}, {"user_id", 101}, {"phone_number", contact.phoneNumber.toStdString()},
                       {"direction", i % 2 ? "inbound" : "outbound"}, {"status", "answered"}, {"call_duration", 60 + i},
                       {"created_at", start.addSecs(i * 1800).toString(Qt::ISODateWithMs).toStdString()}});
    }
    backend.control("POST", QStringLiteral("/messaging/calls"), {{"organization_id", 7}, {"cdrs", calls}});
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

  screen->controller().timeline().openSearch();
  screen->back();
  EXPECT_FALSE(screen->controller().timeline().isSearchOpen.value());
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
  seedCalls(contact, 70000);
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

// A voicemail heard to its end is marked read, which makes the feed again: the rows stay where the user reads
// them instead of the feed jumping to its newest row.
TEST_F(ContactDetailsScreenTest, AVoicemailHeardToItsEndLeavesTheFeedWhereItIsRead) {
  const ContactModel contact = demoContact(0);
  seedCalls(contact, 71000);
  auto* player = new test::RecordingPlayer;
  screen = std::make_unique<ContactDetailsScreen>(std::make_unique<ContactDetailsController>(
      user, std::unique_ptr<media::AudioPlayer>(player), ContactDetailsArguments{.contact = contact}));
  screen->resize(900, 700);
  screen->show();
  settle();
  QScrollArea* area = nullptr;
  for (QWidget* w = screen->findChild<QWidget*>(QStringLiteral("contactFeed")); w && !area; w = w->parentWidget())
    area = qobject_cast<QScrollArea*>(w);
  ASSERT_TRUE(area);
  QScrollBar* bar = area->verticalScrollBar();
  ContactDetailsController& page = screen->controller();
  ASSERT_FALSE(page.voicemails().voicemails.value().isEmpty());
  const VoicemailModel heard = page.voicemails().voicemails.value().first();
  ASSERT_FALSE(heard.read);

  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  const int chosen = bar->value();
  ASSERT_LT(chosen, bar->maximum());
  auto play = page.player().playVoicemail(heard);
  Q_EMIT player->stateChanged(media::PlayerState::playing);
  Q_EMIT player->stateChanged(media::PlayerState::completed);
  ASSERT_TRUE(test::waitUntil([&] { return page.voicemails().voicemails.value().first().read; }));
  settle();
  EXPECT_EQ(bar->value(), chosen) << "the feed stays where it is read";
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

using test::ContactDetailsTest;

// A page over a contact without a number loads nothing: the cases give it its timeline themselves.
class ContactFeedScreenTest : public ContactDetailsTest {
 protected:
  void TearDown() override {
    screen.reset();
    test::settleEvents();
    ContactDetailsTest::TearDown();
  }
  ContactDetailsScreen& build(int width, int height = 700) {
    screen = std::make_unique<ContactDetailsScreen>(std::make_unique<ContactDetailsController>(
        user, std::make_unique<test::RecordingPlayer>(), ContactDetailsArguments{.contact = ContactModel{}}));
    screen->resize(width, height);
    screen->show();
    test::settleEvents();
    return *screen;
  }
  static QList<SmsMessageModel> texts(int count) {
    QList<SmsMessageModel> list;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3);
    for (int i = 0; i < count; ++i)
      list << SmsMessageModel::fromJson({{"id", 500000 + i}, {"chat_id", 77}, {"body", "Text " + std::to_string(i)},
                                         {"direction", i % 3 ? "incoming" : "outgoing"},
                                         {"created_at", start.addSecs(i * 600).toString(Qt::ISODateWithMs).toStdString()}});
    return list;
  }
  std::unique_ptr<ContactDetailsScreen> screen;
};

// A contact with nothing yet: the round badge with its chat mark, "No activity yet" as it stands and the
// translated line under it.
TEST_F(ContactFeedScreenTest, AContactWithoutActivityShowsItsBadge) {
  build(900);
  auto* empty = screen->findChild<EmptyContent*>(QStringLiteral("contactNoActivity"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->isVisibleTo(screen.get()));
  QStringList texts;
  for (auto* label : empty->findChildren<QLabel*>()) texts << label->text();
  EXPECT_EQ(texts, (QStringList{QStringLiteral("No activity yet"), QStringLiteral("Send a message to start the conversation")}));
  bool badge = false;
  for (auto* child : empty->findChildren<QWidget*>())
    badge = badge || (child->width() == child->height() && child->width() >= 48 && !qobject_cast<QLabel*>(child));
  EXPECT_TRUE(badge) << "a round badge above the texts";
}

// A conversation of 400 texts makes only its newest rows; reading upwards makes the older ones page by page
// and keeps the row being read where it was, until the oldest is reached.
TEST_F(ContactFeedScreenTest, ALongConversationMakesItsNewestRowsFirstAndTheOlderOnesAsTheReadingRises) {
  build(900);
  screen->controller().sms().smsMessages.set(texts(400));
  test::settleEvents();
  const int all = screen->feedRowCount();
  ASSERT_GT(all, 400) << "texts and their day separators";
  EXPECT_EQ(screen->madeRows(), ContactDetailsScreen::kFeedPage);
  QScrollBar* bar = screen->feedScroll()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  int pages = 0;
  while (screen->hasOlderRows() && pages < 20) {
    const int made = screen->madeRows();
    bar->triggerAction(QAbstractSlider::SliderToMinimum);  // the reader at the top of the rows made
    test::settleEvents();
    const int fromEnd = bar->maximum() - bar->value();
    EXPECT_GT(screen->madeRows(), made);
    EXPECT_GT(bar->value(), 0) << "the row read stays in view, older rows above it";
    EXPECT_GT(fromEnd, 0);
    ++pages;
  }
  EXPECT_EQ(screen->madeRows(), all);
  EXPECT_FALSE(screen->hasOlderRows());
  // A live text keeps what was made and the feed goes back to its newest rows only with another contact.
  QList<SmsMessageModel> more = screen->controller().sms().smsMessages.value();
  more << texts(401).last();
  screen->controller().sms().smsMessages.set(more);
  test::settleEvents();
  EXPECT_EQ(screen->madeRows(), screen->feedRowCount());
}

// The feed's frame: while the first load runs, a 200-high shimmer; call and voicemail bubbles take 78 % of the
// feed's width (160 or 200 at least, 420 at most) and follow it; the four call icons; files dropped over the
// feed go to the composer, but not while a search is open.
TEST_F(ContactFeedScreenTest, TheFeedsFrameShimmersFitsItsBubblesAndTakesDrops) {
  build(1000);
  screen->controller().timeline().isLoadingActivity.set(true);
  test::settleEvents();
  auto* shimmer = screen->feed()->findChild<QWidget*>(QStringLiteral("contactFeedLoading"));
  ASSERT_TRUE(shimmer);
  EXPECT_EQ(shimmer->height(), 200);
  screen->controller().timeline().isLoadingActivity.set(false);

  const std::string number = "+15125551000";
  screen->controller().history().callRecords.set({CdrModel::fromJson({{"id", 1}, {"phone_number", number}, {"direction", "inbound"},
                                                            {"status", "answered"}, {"call_duration", 3665},
                                                            {"created_at", "2030-01-01T00:00:00.000Z"}})});
  test::settleEvents();
  for (const int width : {1000, 820, 1400}) {
    SCOPED_TRACE(width);
    screen->resize(width, 700);
    test::settleEvents();
    auto* tile = screen->feed()->findChild<CallRecordTile*>();
    ASSERT_TRUE(tile);
    const int available = screen->feed()->width() - 32;
    EXPECT_EQ(tile->width(), contactTileWidth(available, 160));
    EXPECT_EQ(tile->subtitleLabel()->text(), QStringLiteral("01:05")) << "minutes within the hour";
  }
  struct Width {
    int available, low, expected;
  };
  for (const Width& w : {Width{0, 160, 280}, Width{100, 160, 160}, Width{100, 200, 200}, Width{400, 160, 312},
                         Width{1000, 160, 420}})
    EXPECT_EQ(contactTileWidth(w.available, w.low), w.expected) << w.available;
  const QList<char32_t> glyphs{callTileIcon(CallTileKind::missed), callTileIcon(CallTileKind::noAnswer),
                               callTileIcon(CallTileKind::incoming), callTileIcon(CallTileKind::outgoing)};
  EXPECT_EQ(QSet<char32_t>(glyphs.begin(), glyphs.end()).size(), 4) << "four icons, one per kind of call";

  QTemporaryDir folder;
  const QString picture = folder.filePath(QStringLiteral("photo.png"));
  QImage(4, 4, QImage::Format_ARGB32).save(picture);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(picture)});
  ChatAttachmentDropZone* zone = screen->dropZone();
  const auto drop = [&] {
    const QPoint at(zone->width() / 2, 40);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    QDropEvent event(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &event);
    test::waitUntil([&] { return !screen->composer()->attachments().isEmpty(); }, 2000);
  };
  screen->controller().timeline().openSearch();
  test::settleEvents();
  EXPECT_FALSE(zone->dropsEnabled());
  drop();
  EXPECT_TRUE(screen->composer()->attachments().isEmpty()) << "no drops while searching";
  screen->controller().timeline().closeSearch();
  test::settleEvents();
  ASSERT_TRUE(screen->composer()->isVisible()) << screen->blockedBanner()->text().toStdString();
  ASSERT_TRUE(QFileInfo::exists(picture));
  drop();
  EXPECT_EQ(screen->composer()->attachments().size(), 1);
}

// The page is its SMS conversation's open-conversation scope: once the conversation is known it is the open
// one, and leaving the page lets it go.
TEST_F(ContactDetailsTest, ThePageHoldsItsConversationOpenWhileItStands) {
  auto page = std::make_unique<ContactDetailsScreen>(std::make_unique<ContactDetailsController>(
      user, std::make_unique<test::RecordingPlayer>(), ContactDetailsArguments{.contact = demoContact(0)}));
  page->resize(900, 700);
  page->show();
  ASSERT_TRUE(test::waitUntil([&] { return page->controller().sms().smsChatId.value().has_value(); }));
  test::settleEvents();
  const qint64 chatId = *page->controller().sms().smsChatId.value();
  EXPECT_EQ(page->conversationScope()->conversation().chatId, chatId);
  EXPECT_EQ(page->conversationScope()->conversation().conversationType, QStringLiteral("sms"));
  EXPECT_EQ(ChatNotificationService::instance().currentNotificationTag(), QStringLiteral("sms_%1").arg(chatId));
  test::waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
  page.reset();
  test::settleEvents();
  EXPECT_NE(ChatNotificationService::instance().currentNotificationTag(), QStringLiteral("sms_%1").arg(chatId));
}

}  // namespace
}  // namespace tolvane

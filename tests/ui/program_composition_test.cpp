// The program as main.cpp composes it: every seam it needs is filled by the program (no test fake), leaving
// one out stops start-up naming it, and the filled seams do what the program promises.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>

#include "cache/await_sync.h"
#include "core/clock.h"
#include "core/config/app_config.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "presentation/bindings/neighbour_services.h"
#include "presentation/program/program_neighbour_services.h"
#include "presentation/program/program_shell_neighbours.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/desktop/call_bubble/desktop_call_bubble_coordinator.h"
#include "presentation/desktop/desktop_window_service.h"
#include "presentation/program/exit_settle.h"
#include "presentation/program/program_composition.h"
#include "services/desktop_call_bubble/window_channels.h"
#include "data_sources/api_datasource.h"
#include "presentation/navigation/navigator.h"
#include "presentation/app_pages.h"
#include "presentation/screens/chat_room/chat_room_controller.h"
#include "presentation/screens/chat_room/chat_room_page.h"
#include "presentation/screens/chat_room/chat_room_screen.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/conversations/call_history_shell.h"
#include "presentation/screens/nav/nav_screen.h"
#include "services/messaging/chat_notification_service.h"
#include "presentation/screens/contact_details/contact_details_screen.h"
#include "presentation/widgets/contact_form_sheet.h"
#include "services/contacts/contacts_service.h"
#include "presentation/navigation/overlay.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/screens/dialer/dialer_home_port.h"
#include "services/calendar/calendar_reminder_service.h"
#include "presentation/screens/dialer/dialer_tab.h"
#include "presentation/screens/home/home_ports.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "presentation/screens/inbox/inbox_screen.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/startup/startup.h"
#include "scripted_activity_source.h"
#include "scripted_dialer_engine.h"
#include "services/meetings/livekit_room.h"
#include "services/notifications/notification_ports.h"
#include "services/session_neighbours.h"
#include "services/sip/call_manager.h"
#include "services/sip/sip_service.h"
#include "support/test_environment.h"

using namespace tolvane;
using tolvane::test::awaitSync;
using tolvane::test::waitUntil;

namespace {

// Runs `step` to its end on the event loop; the frame keeps the step alive while it runs.
QCoro::Task<> runToEnd(std::function<QCoro::Task<>()> step, bool* finished) {
  co_await step();
  *finished = true;
}

AppConfig unreachableServices() {
  AppConfig config;
  config.backendOrigin = QStringLiteral("https://127.0.0.1:9");
  config.meetingsOrigin = QStringLiteral("https://127.0.0.1:9");
  config.mediaOrigin = QStringLiteral("https://127.0.0.1:9");
  config.sipWsHost = QStringLiteral("127.0.0.1");
  return config;
}

class ProgramComposition : public ::testing::Test {
 protected:
  void SetUp() override {
    log.clear();
    setLogListener([this](const LogEvent& event) { log << event.message; });
    AppConfig::setCurrent(unreachableServices());
    composeProgram({.window = &window, .badgeCall = {}});
  }
  void TearDown() override {
    // The composed program leaves the call bubble's hand-over mid-flight (a channel call waits for the next turn of
    // the event loop); finishing it here ends its coroutine instead of leaking it with the case.
    test::settleAsTimePasses([this](qint64 ms) { clock->advance(ms); });
    Registry::instance().reset();
    DesktopCallBubbleCoordinator::reset();
    setLogListener(nullptr);
  }

  // The app's pages on `navigator` with the shell on top, as the program's start shows it, on a wide window.
  void showShell(Navigator& navigator) {
    Navigator::setMain(&navigator);
    defineAppPages(navigator);
    // The shell's controller, as the program's start binds it.
    Registry::instance().lazyPut<NavController>([] { return new NavController; });
    navigator.push(QStringLiteral("/nav"));
    window.resize(1100, 800);
    window.show();
  }
  // The page of type T that the window shows among `pages`, or none.
  template <typename T>
  T* shownIn(QWidget& pages) {
    for (auto* page : pages.findChildren<T*>())
      if (page->isVisibleTo(&window)) return page;
    return nullptr;
  }

  ScopedVirtualClock clock;
  QWidget window;
  QStringList log;
};

TEST_F(ProgramComposition, FillsEveryRequiredSeamWithTheProgramsOwnImplementation) {
  EXPECT_EQ(missingProgramSeams(), QStringList{});
  EXPECT_EQ(programSeamFailure(), std::nullopt);
  // The seams whose emptiness made features dead hold the program's classes.
  EXPECT_NE(dynamic_cast<ProgramShellNeighbours*>(&ShellNeighbours::current()), nullptr);
  EXPECT_NE(dynamic_cast<ProgramNeighbourServices*>(&NeighbourServices::current()), nullptr);
  EXPECT_NE(dynamic_cast<DialerHomePort*>(&HomeDialer::current()), nullptr);
  // Meetings join the media server with the program's own room object.
  const auto* rooms = Registry::instance().find<MediaRoomFactory>();
  ASSERT_NE(rooms, nullptr);
  EXPECT_NE(dynamic_cast<LiveKitRoom*>((*rooms)().get()), nullptr);
  for (const QString& seam : {QStringLiteral("ShellNeighbours"), QStringLiteral("NeighbourServices"),
                              QStringLiteral("NotificationShell"), QStringLiteral("HomeDialer"),
                              QStringLiteral("HomeNeighbours"), QStringLiteral("NotificationFax"),
                              QStringLiteral("NotificationContacts"), QStringLiteral("CallContacts"),
                              QStringLiteral("ContactDirectory"), QStringLiteral("CalendarReminders"),
                              QStringLiteral("FirebaseAuthSession"), QStringLiteral("TrayNotificationCanceller")})
    EXPECT_TRUE(requiredProgramSeams().contains(seam)) << seam.toStdString();
}

TEST_F(ProgramComposition, TheTextTabShowsTheInbox) {
  std::unique_ptr<QWidget> tab(ShellNeighbours::current().buildTab(tabs::messages, QStringLiteral("messages_7_7_1")));
  EXPECT_NE(qobject_cast<InboxScreen*>(tab.get()), nullptr);
}

// A text conversation, from the Text tab or a home row, and a caller's profile open on the contact's page.
TEST_F(ProgramComposition, AConversationOrAProfileOpensOnTheContactsPage) {
  QStackedWidget pages;
  Navigator navigator(&pages);
  Navigator::setMain(&navigator);
  defineAppPages(navigator);
  const auto shownContact = [&]() -> ContactModel {
    auto* page = qobject_cast<ContactDetailsScreen*>(navigator.currentPage());
    return page ? page->controller().contact.value() : ContactModel{};
  };
  SmsModel conversation;
  conversation.id = 42;
  ChatParticipant other;
  other.participantType = QStringLiteral("contact");
  other.participantId = 900;
  other.contact = ChatContact{.id = 900, .name = QStringLiteral("Casey Lin"), .phoneNumber = QStringLiteral("+15125550101")};
  conversation.chatParticipants << other;

  auto* inbox = Registry::instance().find<InboxController>();
  ASSERT_TRUE(inbox);
  inbox->openConversation(conversation);
  EXPECT_EQ(navigator.currentRoute(), "/contact-details");
  EXPECT_EQ(shownContact().phoneNumber, "+15125550101");
  EXPECT_EQ(shownContact().name, "Casey Lin");

  HomeDialer::current().openContactProfile(QStringLiteral("Robin Diaz"), QStringLiteral(" +15125557001 "));
  EXPECT_EQ(navigator.routeStack(), QStringList{"/contact-details"}) << "the page on top makes way for the next";
  EXPECT_EQ(shownContact().phoneNumber, "+15125557001");
  EXPECT_EQ(shownContact().name, "Robin Diaz");

  HomeDialer::current().openContactFromSms(conversation);
  EXPECT_EQ(navigator.routeStack(), QStringList{"/contact-details"});
  EXPECT_EQ(shownContact().phoneNumber, "+15125550101");
  test::settleAsTimePasses([this](qint64 ms) { clock->advance(ms); });
  Navigator::setMain(nullptr);
}

// With the shell on top, a contact opens in its tab body (the dialer's embedded profile): one page that shows
// contact after contact, whose back closes the pane and leaves the shell in place.
TEST_F(ProgramComposition, WithTheShellOnTopAContactOpensInItsTabBody) {
  QStackedWidget pages(&window);
  Navigator navigator(&pages);
  showShell(navigator);
  const auto embedded = [&] { return shownIn<ContactDetailsScreen>(pages); };
  ContactModel robin = ContactModel::unsaved(QStringLiteral("+15125557001"), QStringLiteral("Robin Diaz"));

  openContactDetails(robin, false);
  EXPECT_EQ(navigator.routeStack(), QStringList{QStringLiteral("/nav")}) << "no page of its own";
  EXPECT_TRUE(ShellNeighbours::current().embeddedProfileOpen());
  test::settleEvents();
  ContactDetailsScreen* page = embedded();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->controller().contact.value().phoneNumber, "+15125557001");
  EXPECT_TRUE(page->isEmbedded());

  openContactDetails(ContactModel::unsaved(QStringLiteral("+15125557002"), QStringLiteral("Casey Lin")), false);
  test::settleEvents();
  EXPECT_EQ(embedded(), page) << "the pane keeps its page";
  EXPECT_EQ(page->controller().contact.value().phoneNumber, "+15125557002");

  page->back();
  EXPECT_FALSE(ShellNeighbours::current().embeddedProfileOpen());
  EXPECT_EQ(navigator.routeStack(), QStringList{QStringLiteral("/nav")}) << "back closes the pane, not the shell";
  test::settleEvents();
  EXPECT_EQ(embedded(), nullptr);

  // A page over the shell would hide the pane: there the contact gets a page of its own.
  openContactDetails(robin, false);
  ShellNeighbours::current().closeEmbeddedPanes();
  EXPECT_FALSE(ShellNeighbours::current().embeddedProfileOpen()) << "opening a tab closes the pane";
  navigator.push(QStringLiteral("/contacts"));
  openContactDetails(robin, false);
  EXPECT_EQ(navigator.currentRoute(), "/contact-details");
  test::settleAsTimePasses([this](qint64 ms) { clock->advance(ms); });
  Navigator::setMain(nullptr);
}

// With the shell on top, a team chat opens in its tab body too (the dialer's embedded chat): the tab bar stays,
// the room keeps its page from chat to chat and has the recent-activity sidebar on a wide window, the two panes
// exclude each other, back closes the pane, and over another page the room gets a page of its own.
TEST_F(ProgramComposition, WithTheShellOnTopAChatOpensInItsTabBody) {
  QStackedWidget pages(&window);
  Navigator navigator(&pages);
  showShell(navigator);
  const auto shownRoom = [&] { return shownIn<ChatRoomScreen>(pages); };
  const auto chat = [](qint64 id, const QString& name) {
    TeamChatModel c;
    c.id = id;
    c.name = name;
    c.isGroup = true;
    return c;
  };
  DialerController* dialer = Registry::instance().find<DialerController>();
  ASSERT_TRUE(dialer);

  openTeamChatRoom(chat(41, QStringLiteral("Design")), 7);
  EXPECT_EQ(navigator.routeStack(), QStringList{QStringLiteral("/nav")}) << "no page over the shell";
  EXPECT_TRUE(ShellNeighbours::current().embeddedChatOpen());
  test::settleEvents();
  ChatRoomScreen* room = shownRoom();
  ASSERT_TRUE(room);
  EXPECT_TRUE(room->isEmbedded());
  EXPECT_EQ(room->controller().chatId(), 41);
  EXPECT_TRUE(ChatNotificationService::instance().isCurrentOpenChat(7, 41, QStringLiteral("team_chat")));
  auto* nav = pages.findChild<NavScreen*>();
  ASSERT_TRUE(nav);
  EXPECT_TRUE(nav->isVisibleTo(&window)) << "the shell and its tab bar stay";
  auto* frame = room->findChild<DesktopCallHistoryShell*>();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->showsSidebar()) << "the recent activity beside the room on a wide window";

  openTeamChatRoom(chat(42, QStringLiteral("Support")), 7);
  test::settleEvents();
  EXPECT_EQ(shownRoom(), room) << "the pane keeps its page";
  EXPECT_EQ(room->controller().chatId(), 42);
  EXPECT_TRUE(ChatNotificationService::instance().isCurrentOpenChat(7, 42, QStringLiteral("team_chat")))
      << "the new chat is the open one";

  openContactDetails(ContactModel::unsaved(QStringLiteral("+15125557001"), QStringLiteral("Robin Diaz")), false);
  EXPECT_FALSE(ShellNeighbours::current().embeddedChatOpen()) << "a contact closes the chat pane";
  EXPECT_TRUE(ShellNeighbours::current().embeddedProfileOpen());
  openTeamChatRoom(chat(41, QStringLiteral("Design")), 7);
  EXPECT_FALSE(ShellNeighbours::current().embeddedProfileOpen()) << "a chat closes the profile pane";
  test::settleEvents();
  room = shownRoom();
  ASSERT_TRUE(room);

  room->controller().openSearch();
  room->back();
  EXPECT_TRUE(ShellNeighbours::current().embeddedChatOpen()) << "the first back closes the search";
  room->back();
  EXPECT_FALSE(ShellNeighbours::current().embeddedChatOpen());
  EXPECT_EQ(navigator.routeStack(), QStringList{QStringLiteral("/nav")}) << "back closes the pane, not the shell";
  test::settleEvents();
  EXPECT_EQ(shownRoom(), nullptr);

  openTeamChatRoom(chat(41, QStringLiteral("Design")), 7);
  ShellNeighbours::current().closeEmbeddedPanes();
  EXPECT_FALSE(ShellNeighbours::current().embeddedChatOpen()) << "opening a tab closes the pane";
  navigator.push(QStringLiteral("/contacts"));
  openTeamChatRoom(chat(41, QStringLiteral("Design")), 7);
  EXPECT_EQ(navigator.currentRoute(), "/chat-room");
  test::settleAsTimePasses([this](qint64 ms) { clock->advance(ms); });
  Navigator::setMain(nullptr);
}

// Home's number actions: "Send Text" opens a saved contact's page with its composer; "Save Contact" opens the
// contacts sheet, editing the saved contact or prefilled for a new one.
TEST_F(ProgramComposition, HomesTextAndSaveActionsUseTheContactsPageAndSheet) {
  window.resize(480, 800);
  QStackedWidget pages(&window);
  Navigator navigator(&pages);
  Navigator::setMain(&navigator);
  defineAppPages(navigator);
  Overlay overlay(&window, &pages);
  Overlay::setMain(&overlay);
  ContactModel saved;
  saved.id = 31;
  saved.name = QStringLiteral("Robin Diaz");
  saved.phoneNumber = QStringLiteral("+15125557001");
  ContactsService::instance().upsertInDirectory(saved);

  HomeNeighbours::current().sendText(QStringLiteral("+15125557001"));
  EXPECT_EQ(navigator.currentRoute(), "/contact-details");
  auto* page = qobject_cast<ContactDetailsScreen*>(navigator.currentPage());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->controller().contact.value().id, 31);

  // The sheet opened last (a closed one may still be on its way out).
  const auto sheetOtherThan = [&](const ContactFormSheet* earlier) -> ContactFormSheet* {
    for (ContactFormSheet* sheet : window.findChildren<ContactFormSheet*>())
      if (sheet != earlier) return sheet;
    return nullptr;
  };
  HomeNeighbours::current().saveContact(QStringLiteral("+15125557001"), QString());
  QPointer<ContactFormSheet> editing = sheetOtherThan(nullptr);
  ASSERT_TRUE(editing);
  EXPECT_TRUE(editing->isEdit());
  EXPECT_EQ(editing->nameField()->text(), "Robin Diaz");
  editing->close();
  test::settleEvents();

  HomeNeighbours::current().saveContact(QStringLiteral("+15125557002"), QStringLiteral("Sam Ortiz"));
  ContactFormSheet* adding = sheetOtherThan(editing.data());
  ASSERT_TRUE(adding);
  EXPECT_FALSE(adding->isEdit());
  EXPECT_EQ(adding->nameField()->text(), "Sam Ortiz");
  adding->close();
  test::settleAsTimePasses([this](qint64 ms) { clock->advance(ms); });
  ContactsService::instance().clearDirectory();
  Overlay::setMain(nullptr);
  Navigator::setMain(nullptr);
}

TEST_F(ProgramComposition, SaysOnceInTheLogWhichAreasAreNotBuilt) {
  // Every area the lower layers reach is built: none is announced as missing.
  EXPECT_TRUE(log.filter(QStringLiteral("is not built yet")).isEmpty()) << log.join("\n").toStdString();
  // The calendar's reminders are the program's, not a stand-in.
  EXPECT_NE(dynamic_cast<CalendarReminderService*>(Registry::instance().find<CalendarReminders>()), nullptr);
}

// Filling a class seam but leaving one of its operations out does not build: the class stays abstract.
struct DirectoryWithoutMemoryCache : ContactDirectory {
  void clearDirectory() override {}
  QCoro::Task<> clearPersistedOrganization(qint64) override { co_return; }
  QCoro::Task<> ensureDirectoryLoaded(bool) override { co_return; }
};
static_assert(std::is_abstract_v<DirectoryWithoutMemoryCache>);
static_assert(std::is_abstract_v<ShellNeighbours> && std::is_abstract_v<NeighbourServices>);

TEST_F(ProgramComposition, ASeamLeftOutOrWithItsMemberMissingStopsStartUpNamingIt) {
  struct Case {
    const char* seam;
    std::function<void()> leaveOut;
  };
  const QList<Case> cases{
      {"HomeDialer", [] { Registry::instance().remove<HomeDialer>(); }},
      {"NotificationShell", [] { Registry::instance().remove<NotificationShell>(); }},
      {"ShellNeighbours", [] { Registry::instance().remove<ShellNeighbours>(); }},
      {"ContactDirectory", [] { Registry::instance().remove<ContactDirectory>(); }},
      {"NeighbourServices", [] { Registry::instance().remove<NeighbourServices>(); }},
      // A function seam registered without its function.
      {"MediaRoomFactory", [] { Registry::instance().put<MediaRoomFactory>(new MediaRoomFactory, {}, RegistryScope::Process); }},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    c.leaveOut();
    EXPECT_EQ(missingProgramSeams(), QStringList{QString::fromLatin1(c.seam)});
    const auto failure = programSeamFailure();
    ASSERT_TRUE(failure.has_value()) << c.seam;
    EXPECT_TRUE(failure->contains(QString::fromLatin1(c.seam))) << failure->toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("[Startup] The program is incomplete")).size(), 1) << c.seam;
  }
}

TEST_F(ProgramComposition, TheShellsBackGuardFollowsTheCallEngine) {
  ShellNeighbours& shell = ShellNeighbours::current();
  SipService& sip = SipService::instance();
  CallManager& calls = CallManager::instance();
  struct Case {
    CallStatus status;
    bool ringingIn;
    bool busy;
    bool incoming;
  };
  for (const Case& c : {Case{CallStatus::Idle, false, false, false}, Case{CallStatus::Connecting, false, true, false},
                        Case{CallStatus::Ringing, false, true, false}, Case{CallStatus::Established, false, true, false},
                        Case{CallStatus::Ended, false, false, false}, Case{CallStatus::Idle, true, false, true}}) {
    sip.callStatus.set(c.status);
    calls.hasIncomingCall.set(c.ringingIn);
    EXPECT_EQ(shell.callInProgress(), c.busy) << int(c.status);
    EXPECT_EQ(shell.hasIncomingCall(), c.incoming) << int(c.status);
  }
}

TEST_F(ProgramComposition, EscapeAndTheVolumeKeysSilenceARingingCall) {
  CallManager& calls = CallManager::instance();
  QLineEdit field(&window);
  window.show();
  field.setFocus();
  QApplication::setActiveWindow(&window);
  RingtoneKeyFilter filter(NeighbourServices::current());
  qApp->installEventFilter(&filter);
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_VolumeDown}) {
    calls.incomingRingtoneSilenced.set(false);
    calls.hasIncomingCall.set(false);
    // The key goes where the window system would send it: the focused widget, else the window.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(target, key);
    EXPECT_FALSE(calls.incomingRingtoneSilenced()) << "no call rings";
    calls.hasIncomingCall.set(true);
    QTest::keyClick(target, key);
    EXPECT_TRUE(calls.incomingRingtoneSilenced()) << key;
  }
  qApp->removeEventFilter(&filter);
  calls.hasIncomingCall.set(false);
}

TEST_F(ProgramComposition, QuittingRunsTheStartUpsHookBeforeTheWindowCloses) {
  auto* window = dynamic_cast<DesktopWindowService*>(&NotificationWindow::current());
  ASSERT_NE(window, nullptr);
  bool ran = false;
  NeighbourServices::current().setBeforeQuitHook([&ran]() -> QCoro::Task<> {
    ran = true;
    co_return;
  });
  ASSERT_TRUE(bool(window->onBeforeQuit));
  EXPECT_TRUE(bool(window->closeCallBubble)) << "the start-up's hook leaves the bubble's step in place";
  bool finished = false;
  runToEnd(window->onBeforeQuit, &finished);
  EXPECT_TRUE(ran) << "the hook goes first";
  EXPECT_TRUE(waitUntil([&] {
    clock->advance(1'000);
    return finished;
  }));
}

// The quit's last step stops the REST client and gives the window calls still under way (the call bubble
// hidden as the call ends) up to a second: a call left posted when the event loop ends is never resumed.
TEST_F(ProgramComposition, QuittingLetsTheWindowCallsUnderWayEndWithinASecond) {
  auto* window = dynamic_cast<DesktopWindowService*>(&NotificationWindow::current());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(bool(window->onBeforeExit));

  const QString channel = QStringLiteral("test.quit.bubble");
  qint64 answerAfterMs = 300;
  WindowChannels::instance().setHandler(channel, [&answerAfterMs](QString, QVariant) -> QCoro::Task<QVariant> {
    co_await delay(answerAfterMs);
    co_return QVariant(true);
  });
  int replies = 0;
  const auto hide = [&]() -> QCoro::Task<> {
    co_await WindowChannels::instance().invoke(channel, QStringLiteral("hide"));
    ++replies;
  };
  // Its own client: the program's stays open for the other cases.
  ApiDatasource api(unreachableServices());
  for (const qint64 answer : {qint64(300), qint64(60'000)}) {
    SCOPED_TRACE(answer);
    answerAfterMs = answer;
    const int before = replies;
    hide();
    bool finished = false;
    runToEnd([&api] { return endWorkUnderWay(api); }, &finished);
    QCoreApplication::processEvents();  // the call reaches the window
    clock->advance(290);
    EXPECT_FALSE(finished);
    for (qint64 waited = 290; waited < 1'000 && !finished; waited += 10) {
      clock->advance(10);
      QCoreApplication::processEvents();
    }
    EXPECT_TRUE(finished) << "a second at most";
    EXPECT_EQ(replies - before, answer < 1'000 ? 1 : 0);
    EXPECT_EQ(WindowChannels::instance().idle(), answer < 1'000);
  }
  clock->advance(60'000);  // the late reply ends the last call on its own
  QCoreApplication::processEvents();
  EXPECT_TRUE(WindowChannels::instance().idle());
  WindowChannels::instance().setHandler(channel, {});
}

// Home reaches the dialer of the active account through the program's port.
class HomeDialerPort : public ProgramComposition {
 protected:
  void SetUp() override {
    ProgramComposition::SetUp();
    Registry::instance().lazyPut<DialerController>([this] { return new DialerController(engine, user, activity); },
                                                   {}, RegistryScope::Account);
  }
  DialerController& dialer() { return *Registry::instance().find<DialerController>(); }

  ScriptedEngine engine;
  Observable<std::optional<UserModel>> user{UserModel{.id = 7, .extensionRoute = "NW_201"}};
  ScriptedActivitySource activity;
};

TEST_F(HomeDialerPort, ReadMarksFromHomeReachTheDialersRecentActivity) {
  SmsModel sms;
  sms.id = 42;
  sms.lastMessageAt = DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
  sms.chatParticipants = {ChatParticipant{.participantId = 7, .participantType = "user", .unreadCount = 3}};
  TeamChatModel chat;
  chat.id = 9;
  chat.lastMessageAt = sms.lastMessageAt;
  chat.chatParticipants = sms.chatParticipants;
  activity.next.sms = {sms};
  activity.next.teamChats = {chat};
  awaitSync(dialer().recentActivity.load());
  ASSERT_EQ(dialer().recentActivity.items().size(), 2);
  for (const InboxItemModel& row : dialer().recentActivity.items()) ASSERT_EQ(dialer().unreadCountOf(row), 3);

  HomeDialer::current().markSmsConversationAsRead(42, 7);
  HomeDialer::current().markTeamChatAsRead(9, 7);
  for (const InboxItemModel& row : dialer().recentActivity.items()) EXPECT_EQ(dialer().unreadCountOf(row), 0);
}

TEST_F(HomeDialerPort, HomesCallGoesThroughTheDialerAndItsLineIsHomesOwnNumber) {
  EXPECT_TRUE(HomeDialer::current().exists());
  HomeDialer::current().dialNumber(QStringLiteral("+1 (512) 555-0101"));
  clock->flush();
  ASSERT_EQ(engine.placed.size(), 1);
  EXPECT_TRUE(engine.placed.first().endsWith(QStringLiteral("5125550101"))) << engine.placed.first().toStdString();

  DidModel line;
  line.id = 5;
  line.number = QStringLiteral("+15125550199");
  dialer().selectedDid.set(line);
  EXPECT_EQ(HomeDialer::current().selectedLineNumber(), QStringLiteral("+15125550199"));
}

TEST_F(HomeDialerPort, TheDialerTabGoesWithItsControllerWhenTheAccountsControllersAreDisposed) {
  DialerTabHooks hooks;
  QPointer<QWidget> screen = hooks.buildTab(tabs::dialer, QStringLiteral("dialer_7_7_1"));
  ASSERT_TRUE(screen);
  Registry::instance().disposeAccountScoped();
  EXPECT_FALSE(screen) << "a screen left behind would reach a deleted controller on the next key or call change";
  // A call-state change afterwards reaches nothing that is gone.
  engine.state.set(AppCallState{.status = CallStatus::Ringing});
}

}  // namespace

#include "screen_tour.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/config/app_config.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "call/scripted_call_engine.h"
#include "calendar/calendar_tour.h"
#include "fax/fax_tour.h"
#include "inbox/new_chat_tour.h"
#include "contacts/sidebar_tour.h"
#include "meetings/meetings_tour.h"
#include "meeting_room/meeting_room_tour.h"
#include "inbox/inbox_tour.h"
#include "preferences/audio_tour.h"
#include "preferences/preferences_tour.h"
#include "profile/profile_tour.h"
#include "messaging/bubble_tour.h"
#include "messaging/chat_room_tour.h"
#include "fake_services.h"
#include "presentation/screens/call/call_controller.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/contact_details/contact_details_screen.h"
#include "presentation/screens/contact_details/contact_end_drawer.h"
#include "presentation/screens/contacts/contacts_controller.h"
#include "presentation/screens/contacts/contacts_screen.h"
#include "models/role_permissions.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/desktop/call_bubble/desktop_call_bubble_coordinator.h"
#include "presentation/program/program_composition.h"
#include "presentation/root_view.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/screens/nav/nav_screen.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/widgets/office_header_dropdown.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "presentation/screens/forgot_password/forgot_password_screen.h"
#include "presentation/screens/login/login_screen.h"
#include "presentation/theme/app_theme.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/contact_form_sheet.h"
#include "presentation/widgets/chat_field/chat_field.h"
#include "presentation/widgets/phone_field/country_picker_dialog.h"
#include "presentation/widgets/phone_field/phone_field.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/nav_appbar.h"
#include "presentation/widgets/no_internet_bar.h"
#include "presentation/widgets/primary_button.h"
#include "presentation/widgets/toast.h"

namespace tolvane::test {
namespace {

// The window, its root view and the fakes behind it for one walk, in the application's theme.
class Stage {
 public:
  explicit Stage(QSize size)
      : size(size),
        motion_(motion::enabled()),
        font_(QApplication::font()),
        palette_(QApplication::palette()),
        styleSheet_(qApp->styleSheet()) {
    motion::setEnabled(false);
    AppTheme::apply(*qApp);
    accounts = new FakeAccountServices;
    Registry::instance().put<AccountServices>(accounts, {}, RegistryScope::Process);
    Registry::instance().put<NeighbourServices>(new FakeNeighbours, {}, RegistryScope::Process);
    window.resize(size);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
  }
  ~Stage() {
    // The composed program leaves the call bubble's hand-over mid-flight (a channel call waits for the next turn of
    // the event loop); finishing it here ends its coroutine instead of leaking it with the case.
    for (int step = 0; step < 120; ++step) {
      QApplication::processEvents();
      clock->advance(25);
    }
    Toast::hide();
    delete root;
    Registry::instance().reset();
    DesktopCallBubbleCoordinator::reset();
    AppConfig::setCurrent(config_);
    qApp->setStyleSheet(styleSheet_);
    QApplication::setPalette(palette_);
    QApplication::setFont(font_);
    motion::setEnabled(motion_);
  }

  // Runs queued work (coroutine resumptions, next-frame callbacks) until `done` holds or nothing is left.
  void settle(const std::function<bool()>& done = [] { return false; }) {
    for (int i = 0; i < 20 && !done(); ++i) {
      QApplication::processEvents();
      clock->flush();
    }
  }
  Navigator& nav() { return root->navigator(); }
  template <typename T>
  T* page() {
    return qobject_cast<T*>(nav().currentPage());
  }

  const QSize size;
  ScopedVirtualClock clock;
  QWidget window;
  RootView* root = nullptr;
  FakeAccountServices* accounts = nullptr;

 private:
  bool motion_;
  QFont font_;
  QPalette palette_;
  QString styleSheet_;
  AppConfig config_ = AppConfig::current();
};

// Every service on a closed local port: a load fails at once, and nothing leaves the machine.
AppConfig unreachableServices() {
  AppConfig config;
  config.backendOrigin = QStringLiteral("https://127.0.0.1:9");
  config.meetingsOrigin = QStringLiteral("https://127.0.0.1:9");
  config.mediaOrigin = QStringLiteral("https://127.0.0.1:9");
  config.sipWsHost = QStringLiteral("127.0.0.1");
  return config;
}

QList<ContactModel> tourDirectory() {
  const char* people[][3] = {{"Ada Okafor", "+15125551000", "ada@northwind.example"},
                             {"Bruno Lindqvist", "+15125551001", "bruno@northwind.example"},
                             {"Chloe Moreau", "+15125551002", "chloe@harbor.example"},
                             {"+1 (512) 555-1003", "+15125551003", ""},
                             {"Dmitri Petrov", "+15125551004", "dmitri@northwind.example"},
                             {"Elena Alvarez-Fitzgerald of the Harbor Office Front Desk", "+15125551005", ""},
                             {"Farah Haddad", "+15125551006", "farah@harbor.example"},
                             {"Gustav Brandt", "", ""},
                             {"Hana Sato", "+15125551008", "hana@northwind.example"}};
  QList<ContactModel> contacts;
  for (const auto& person : people) {
    ContactModel c;
    c.id = 9000 + contacts.size();
    c.name = QString::fromUtf8(person[0]);
    c.phoneNumber = QString::fromUtf8(person[1]);
    c.email = QString::fromUtf8(person[2]);
    contacts << c;
  }
  return contacts;
}

// The shell with two signed-in accounts (the active one of two offices, with chats and SMS), every tab, the
// drawer open and the office menu open. The sessions are set in memory; nothing reaches a backend.
template <typename Stop>
void tourShell(Stage& stage, Stop& stop) {
  auto user = [](qint64 id, const char* name, const char* email, const char* extension) {
    UserModel u;
    u.id = id;
    u.name = QString::fromUtf8(name);
    u.email = QString::fromUtf8(email);
    u.extensionRoute = QString::fromUtf8(extension);
    u.role = RoleModel{};
    u.role->permissions = {"teamchat.read", "sms.read", "contact.read", "contact.create", "contact.update",
                           "calendarevent.read", "calendarevent.create", "calendarevent.update",
                           "calendarevent.delete", "meeting.read", "meeting.create", "meeting.delete", "fax.read"};
    return u;
  };
  UserModel ann = user(1, "Ann Lee", "ann.lee@example.com", "201");
  ann.offices = {{.id = 31, .name = "Harbor Office", .isDefault = true}, {.id = 32, .name = "Riverside Branch"}};
  ann.activeOfficeId = 31;
  const UserModel sam = user(3, "Sam Ortiz", "sam@contoso.example", "305");
  AccountSessionService& sessions = AccountSessionService::instance();
  sessions.sessions.set({ann, sam});
  sessions.activeUserId.set(ann.id);
  AuthService::instance().user.set(ann);
  setActiveUserProvider([] { return AuthService::instance().user.value(); });
  // From here on the program's own seams, as its start-up composes them, over services that answer nothing
  // (the sign-in screens above keep their canned accounts). The window service sizes the window as a start
  // would: the walk's size is put back.
  AppConfig::setCurrent(unreachableServices());
  composeProgram({.window = &stage.window, .badgeCall = {}});
  stage.window.setMinimumSize(0, 0);
  stage.window.resize(stage.size);
  // The contacts tab shows a directory of its own rather than a failed load.
  Registry::instance().get<ContactsController>().rows.set(tourDirectory());
  ShellNeighbours& neighbours = ShellNeighbours::current();
  neighbours.chatsUnread.set(3);
  neighbours.smsUnread.set(128);
  neighbours.networkBars.set(3);

  stage.nav().offAll("/nav");
  stage.settle();
  auto* controller = Registry::instance().find<NavController>();
  controller->unreadByAccount.insert(sam.id, 12);
  for (int tab : controller->visibleTabs()) {
    controller->openTab(tab);
    // A tab's reload can fail against the unreachable services: the picture is of the tab, not of the failure.
    stage.settle();
    Toast::hide();
    stop(QStringLiteral("shell_%1").arg(navTabLook(tab).keyPrefix.chopped(1)).toUtf8().constData());
  }
  tourCalendar([&] { stage.settle(); }, stop);
  tourMeetings([&] { stage.settle(); }, stop);
  tourMeetingRoom([&] { stage.settle(); }, stop);
  tourFax([&] { stage.settle(); }, stop);
  tourProfile([&] { stage.settle(); }, stop);
  tourPreferences([&] { stage.settle(); }, stop);
  // The drawer open is drawn by the shell's own screenshots (ui_shell_tests): the moved page is an effect's
  // drawing over widgets that keep their places, which a widget-tree check cannot read.
  controller->openTab(0);
  auto* page = qobject_cast<NavScreen*>(stage.nav().currentPage());
  auto* dropdown = page ? page->tabBody()->findChild<OfficeHeaderDropdown*>() : nullptr;
  if (dropdown) dropdown->openMenu();
  stop("shell_office_menu");
  setActiveUserProvider(nullptr);
}

// The in-call page over a scripted engine: an incoming call, an outgoing call that rings, the call in
// progress, on hold, and with a second call waiting.
template <typename Stop>
void tourCall(Stage& stage, Stop& stop) {
  ScriptedCallEngine engine;
  engine.fromHeading = QStringLiteral("Dialing from Harbor Office");
  Registry::instance().put<CallController>(new CallController(engine));
  engine.ring(QStringLiteral("+12025550143"), QStringLiteral("Dana Whitfield"));
  stage.nav().offAll("/nav");
  stage.nav().push("/call");
  stop("call_incoming");

  engine.offer.set({});
  engine.state.set({.status = CallStatus::Ringing, .direction = CallDirection::Outgoing,
                    .remoteNumber = QStringLiteral("+15550100"), .remoteName = QStringLiteral("Front Desk")});
  stop("call_outgoing_ringing");
  engine.establish(754);
  engine.level.set(0.45);
  stop("call_established");
  engine.state.set(engine.state.value().copyWith({.isOnHold = true}));
  stop("call_on_hold");
  engine.state.set(engine.state.value().copyWith({.isOnHold = false}));
  engine.offer.set({.isIncomingCall = true, .callerNumber = QStringLiteral("+13125550187"),
                    .callerDisplay = QStringLiteral("Pat Lane")});
  stop("call_waiting");
  engine.offer.set({});
  engine.activeSipCall = false;
  stage.nav().offAll("/nav");
  stage.settle();
  Registry::instance().remove<CallController>();
}

// The contacts list full, searched and empty, the contact form editing an Italian contact, then its country
// picker searched for the shared code 44.
template <typename Stop>
void tourContacts(Stage& stage, Stop& stop) {
  stage.nav().offAll("/nav");
  stage.settle();
  // The role of the signed-in user decides whether the tab is there, and its add button and row menu.
  setActiveUserProvider([] { return AuthService::instance().user.value(); });
  auto* nav = Registry::instance().find<NavController>();
  auto& directory = Registry::instance().get<ContactsController>();
  if (nav) nav->openTab(tabs::contacts);
  // Opening the tab reloads it, which fails against the walk's unreachable services: the picture is of the list.
  stage.settle();
  Toast::hide();
  stop("contacts_list");
  ContactsScreen* list = nullptr;
  for (auto* screen : stage.window.findChildren<ContactsScreen*>())
    if (screen->isVisible()) list = screen;
  if (list) {
    list->appBar()->openSearch();
    list->appBar()->searchField()->setText(QStringLiteral("harbor"));
    stop("contacts_search");
    list->appBar()->closeSearch();
    directory.rows.set(QList<ContactModel>{});
    stop("contacts_empty");
    directory.rows.set(tourDirectory());
  }
  if (nav) nav->openTab(0);
  stage.settle();
  setActiveUserProvider(nullptr);
  ContactModel contact;
  contact.id = 900;
  contact.name = QStringLiteral("Giulia Rossi");
  contact.phoneNumber = QStringLiteral("+393123456789");
  Observable<bool> busy(false);
  auto* sheet = ContactFormSheet::show({.contact = contact}, &busy,
                                       [](QString, QString) -> QCoro::Task<bool> { co_return false; });
  stop("contact_form");
  QPointer<ContactFormSheet> guard(sheet);
  sheet->phoneField()->changeCountry();
  stage.settle();
  if (auto* picker = stage.window.findChild<CountryPickerDialog*>()) {
    stop("country_picker");
    picker->searchField()->setText(QStringLiteral("44"));
    stop("country_picker_search");
    picker->close();
  }
  stage.settle();
  if (guard) guard->close();
  stage.settle();
}

// A contact's page: calls (one over an hour, one missed, one unanswered), a voicemail with its transcript and
// one to transcribe, and a few texts, over two days; at the narrow size, its sidebar in the end drawer too.
template <typename Stop>
void tourContactPage(Stage& stage, Stop& stop, bool otherWidths) {
  setActiveUserProvider([] { return AuthService::instance().user.value(); });
  const QVariantMap arguments{{QStringLiteral("contactId"), 9001}, {QStringLiteral("name"), QStringLiteral("Morgan Ellis")},
                              {QStringLiteral("phoneNumber"), QStringLiteral("+15125552000")}};
  [[maybe_unused]] auto opened = goToDetail(Routes::contactDetails, arguments);
  stage.settle();
  ContactDetailsScreen* page = nullptr;
  for (auto* screen : stage.window.findChildren<ContactDetailsScreen*>())
    if (screen->isVisible()) page = screen;
  if (page) {
    ContactDetailsController& c = page->controller();
    const QDateTime today = Clock::current().now();
    const auto at = [&](int daysBack, int hour) {
      QDateTime t = today.addDays(-daysBack);
      t.setTime(QTime(hour, 0));
      return DateTime::fromQDateTime(t);
    };
    const auto call = [&](qint64 id, const char* direction, const char* status, qint64 seconds, DateTime when) {
      CdrModel r;
      r.id = id;
      r.phoneNumber = QStringLiteral("+15125552000");
      r.direction = QString::fromLatin1(direction);
      r.status = QString::fromLatin1(status);
      r.callDuration = seconds;
      r.createdAt = when;
      return r;
    };
    c.history().callRecords.set({call(1, "inbound", "answered", 3665, at(1, 9)), call(2, "inbound", "missed", 0, at(1, 13)),
                       call(3, "outbound", "no-answer", 0, at(0, 8))});
    VoicemailModel heard;
    heard.id = 11;
    heard.createdAt = at(1, 15);
    heard.canTranscribe = true;
    heard.media = {{.id = 110, .fileUrl = QStringLiteral("/media/vm.wav"), .duration = std::chrono::seconds(42),
                    .transcriptionStatus = QStringLiteral("completed"),
                    .transcriptionText = QStringLiteral("Hi, it's Morgan about the order. Call me back.")}};
    VoicemailModel fresh = heard;
    fresh.id = 12;
    fresh.createdAt = at(0, 9);
    fresh.media = {{.id = 120, .fileUrl = QStringLiteral("/media/vm2.wav"), .duration = std::chrono::seconds(18)}};
    c.voicemails().voicemails.set({heard, fresh});
    const auto text = [&](qint64 id, const char* direction, const char* body, DateTime when) {
      SmsMessageModel m;
      m.id = id;
      m.direction = QString::fromLatin1(direction);
      m.body = QString::fromUtf8(body);
      m.createdAt = when;
      return m;
    };
    c.sms().smsMessages.set({text(21, "incoming", "Is the order ready for pickup?", at(0, 10)),
                       text(22, "outgoing", "Yes, any time after 3pm.", at(0, 11)),
                       text(23, "incoming", "Great, see you then.", at(0, 12))});
    stage.settle();
    Toast::hide();
    stop("contact_page");
    // Either side of the width where the sidebar moves between the panel and the end drawer.
    if (otherWidths) {
      for (const int width : {800, 760}) {
        stage.window.resize(width, stage.size.height());
        stage.settle();
        stop(width >= ContactDetailsScreen::kWideLayoutWidth ? "contact_page_800" : "contact_page_760");
      }
      stage.window.resize(stage.size);
      stage.settle();
    }
    // The narrow page keeps its sidebar in the end drawer, opened from the header's menu.
    if (!page->isWideLayout()) {
      auto* menu = page->menuButton()->findChild<QMenu*>();
      Q_EMIT menu->aboutToShow();
      menu->findChild<QAction*>(QStringLiteral("sidebar"))->trigger();
      stage.settle();
      stop("contact_page_sidebar");
      page->sidebarDrawer()->closeDrawer();
    }
  }
  goBack();
  stage.settle();
  setActiveUserProvider(nullptr);
}

// The message composer at the foot of a plain page: empty, with a long draft and attachments, and with its
// emoji panel open.
template <typename Stop>
void tourComposer(Stage& stage, Stop& stop) {
  QTemporaryDir files;
  auto* host = new QWidget(&stage.window);
  host->setGeometry(stage.window.rect());
  host->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(host);
  column->addStretch(1);
  auto* composer = new ChatField(ChatFieldOptions{.rules = smsAttachmentRules()}, host);
  column->addWidget(composer);
  host->show();
  composer->focusComposer();
  stop("composer");
  QStringList paths;
  for (const char* name : {"quarterly-report.pdf", "site-photo.jpg"}) {
    QFile file(files.filePath(QLatin1String(name)));
    if (file.open(QIODevice::WriteOnly)) file.write("0123456789");
    paths << file.fileName();
  }
  composer->addAttachmentsFromPaths(paths);
  composer->editor()->setPlainText(QStringLiteral(
      "The signed copy is at https://files.example.com/shared/northwind/2026/contracts/"
      "renewal-final-signed-countersigned-v3.pdf \U0001F44D\U0001F3FD"));
  stop("composer_draft");
  composer->toggleEmojiPanel();
  stop("composer_emoji");
  delete host;
  stage.settle();
}

}  // namespace

void tourScreens(QSize size, const std::function<void(const QString& stop, QWidget& window)>& visit,
                 bool otherWidths) {
  Stage stage(size);
  int number = 0;
  // A toast lasts seconds of virtual time, which never pass here: each stop's toast goes with it.
  auto stop = [&](const char* name) {
    stage.settle();
    visit(QStringLiteral("%1_%2").arg(++number, 2, 10, QLatin1Char('0')).arg(QLatin1String(name)), stage.window);
    Toast::hide();
  };

  stage.accounts->saved = {{"ann.lee@example.com", "a"},
                           {"support.desk.northwind-traders-international@example.com", "s"}};
  stage.accounts->suspension = SuspensionInfo{1, "Billing for this account is suspended. Contact your administrator.",
                                              "Payment method declined"};
  stage.root->start();
  stop("splash");

  stage.nav().offAll("/login");
  stop("login");
  auto* login = stage.page<LoginScreen>();
  login->emailField()->input()->setFocus();
  stage.settle([&] { return login->suggestionsShown(); });
  stop("login_suggestions");
  login->hideOverlay();
  login->emailField()->setText("not an address");
  login->passwordField()->setText("");
  login->submitButton()->click();
  stop("login_invalid");
  stage.root->noInternetBar()->report({});
  stop("login_offline");
  stage.root->noInternetBar()->report(ConnectionKind::Wifi);

  stage.nav().push("/login", QVariantMap{{"addAccount", true}});
  stop("login_add_account");

  stage.nav().offAll("/login");
  stage.nav().push("/forgot-password", QStringLiteral("ann.lee@example.com"));
  stop("forgot_password");
  auto* forgot = stage.page<ForgotPasswordScreen>();
  forgot->emailField()->setText("ann.lee@");
  forgot->sendButton()->click();
  stop("forgot_password_invalid");

  stage.accounts->sessions = {{1, "Ann Lee", "ann.lee@example.com", "Northwind Traders"},
                              {2, "", "support.desk.northwind-traders-international@example.com", ""},
                              {3, "Sam Ortiz", "sam@contoso.example", "Contoso Pharmaceuticals and Medical Devices"}};
  stage.nav().offAll("/choose-account");
  stop("choose_account");

  stage.accounts->sessions = {{1, "Ann Lee", "ann.lee@example.com", "Northwind Traders"}};
  stage.accounts->active = 1;
  stage.nav().offAll("/billing-suspended");
  stop("billing_suspended");

  OverlayHandle loading = LoadingIndicator::show();
  stop("loading");
  loading.close();

  Toast::error("Login failed", "Invalid email or password. Check them and try again.");
  stop("toast_error");
  Toast::success("Logged in successfully");
  stop("toast_success");

  tourShell(stage, stop);
  tourCall(stage, stop);
  tourContacts(stage, stop);
  tourNewChatSheets([&] { stage.settle(); }, stop);
  tourContactPage(stage, stop, otherWidths);
  tourInbox([&] { stage.settle(); }, stop);
  tourComposer(stage, stop);
  tourContactSidebar(stage.window, [&] { stage.settle(); }, stop);
  tourAudioSettings(
      stage.window, [&] { stage.settle(); }, [&](qint64 ms) { stage.clock->advance(ms); stage.settle(); }, stop);
  tourMessageBubbles(stage.window, stop);
  stage.settle();
  tourChatRoom(stage.window, [&] { stage.settle(); }, stop);

  stage.root->showStartupError(
      QStringLiteral("The configuration file /home/ann/.config/tolvane/config.json is "
                     "not valid JSON: unterminated string at line 3."));
  stop("startup_error");
}

}  // namespace tolvane::test

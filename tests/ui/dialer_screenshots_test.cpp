// The dialer tab in the shell as a user sees it, written as PNG files under
// <build>/test_artifacts/screenshots/dialer/<size>/: the dial area with a number and recent contacts, the
// sidebar with activity on the wide window, the rows of calls to pull (one being pulled), and the line sheet
// open, at the main window's default and
// minimum sizes. Each frame passes the layout check.
#include "dialer_screen_fixture.h"

#include <QDir>

#include "records/did_line.h"
#include "layout_check.h"
#include "presentation/screens/conversations/call_history_shell.h"
#include "presentation/screens/dialer/dialer_screen.h"
#include "presentation/screens/dialer/dialer_tab.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/theme/app_theme.h"
#include "presentation/widgets/did_selector/did_selector_field.h"
#include "screen_tour.h"

namespace tolvane::test {
namespace {

class DialerScreenshots : public DialerScreenFixture, public ::testing::WithParamInterface<QSize> {
 protected:
  void SetUp() override {
    DialerScreenFixture::SetUp();
    styleSheet = qApp->styleSheet();
    palette = QApplication::palette();
    font = QApplication::font();
    AppTheme::apply(*qApp);
  }
  void TearDown() override {
    DialerScreenFixture::TearDown();
    qApp->setStyleSheet(styleSheet);
    QApplication::setPalette(palette);
    QApplication::setFont(font);
  }
  // The layout check covers `checked`: the dialer's own widgets, not the shell's app bar around them.
  void shoot(const QString& name, QWidget& checked) {
    settle();
    const QSize size = GetParam();
    const QString folder =
        binaryPath(QStringLiteral("test_artifacts/screenshots/dialer/%1x%2").arg(size.width()).arg(size.height()));
    QDir().mkpath(folder);
    const QString file = QStringLiteral("%1/%2_%3.png").arg(folder).arg(++number, 2, 10, QLatin1Char('0')).arg(name);
    EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    const QStringList faults = layoutFaults(checked);
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << "\n" << faults.join('\n').toStdString();
  }

  QString styleSheet;
  QPalette palette;
  QFont font;
  int number = 0;
};

TEST_P(DialerScreenshots, DialAreaSidebarAndLineSheet) {
  UserModel withLines = *auth->user.value();
  withLines.dids = {line(1, "+12125550100")};
  withLines.callQueues = {CallQueuesModel{.id = 1, .name = "Sales", .dids = {line(2, "+12125550200")}}};
  withLines.organization->organizationDids = {line(3, "+12125550300")};
  auth->user.set(withLines);
  // The profile reads at start-up and in the line sheet keep the lines.
  backend.script({{"path", "/api/auth/me"}, {"times", 0}, {"status", 200},
                  {"json", {{"success", true}, {"message", ""}, {"data", withLines.toJson()}}}});
  QList<ContactModel> contacts;
  for (const char* name : {"Dana Whitfield", "Lee", "(212) 555-0199", "Morgan Ellis", "Sam", "Robin Park"})
    contacts << ContactModel{.name = name, .phoneNumber = "+12125550" + QString::number(100 + contacts.size())};
  CdrModel missed{.id = 1, .phoneNumber = "+12125550123", .direction = "inbound", .status = "no-answer"};
  CdrModel outgoing{.id = 2, .phoneNumber = "+13105550188", .direction = "outbound", .status = "answered"};
  activity.next = {.calls = {missed, outgoing}};
  Registry::instance().put<TabHooks>(new DialerTabHooks, QStringLiteral("dialer"), RegistryScope::Process);
  openShell(GetParam());
  awaitSync(controller()->openTab(tabs::dialer));
  dialer->recentContacts.contacts.set(contacts);
  ASSERT_TRUE(waitUntil([&] { return dialer->recentActivity.items().size() == 2; }));
  auto* screen = qobject_cast<DialerScreen*>(shell()->tabBody());
  ASSERT_TRUE(screen);
  shoot("dialer_empty", *screen->shell());
  dialer->setPhoneNumber("2125550123");
  shoot("dialer_number", *screen->shell());
  engine.pullable.set({RemoteDeviceCall{.id = "a1", .label = "Alexandra Montgomery-Whitfield of Regional Accounts",
                                        .number = "+12125550142"},
                       RemoteDeviceCall{.id = "b2", .label = "600", .number = "600"}});
  shoot("dialer_pull_rows", *screen->shell());
  engine.pulling.set(true);
  engine.pullingId.set("a1");
  shoot("dialer_pulling", *screen->shell());
  engine.pulling.set(false);
  engine.pullingId.set(std::nullopt);
  engine.pullable.set({});
  ASSERT_TRUE(screen->lineField());
  QPointer<ChangeDidSheet> sheet = screen->lineField()->openSheet();
  ASSERT_TRUE(waitUntil([&] { return !sheet->isRefreshing(); }, 10'000));
  shoot("dialer_line_sheet", *sheet);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DialerScreenshots, ::testing::Values(kDefaultWindowSize, kMinimumWindowSize),
                         [](const auto& info) {
                           return QStringLiteral("w%1x%2").arg(info.param.width()).arg(info.param.height()).toStdString();
                         });

}  // namespace
}  // namespace tolvane::test

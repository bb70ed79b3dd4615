// The shell as a user sees it, written as PNG files under <build>/test_artifacts/screenshots/shell/<size>/:
// every tab's frame, the drawer open and the office menu open, at the main window's default and minimum
// sizes, each but the drawer's checked for layout faults.
#include <QDir>

#include "presentation/screens/drawer/animated_drawer_screen.h"
#include "presentation/screens/nav/nav_bar.h"
#include "presentation/screens/nav/nav_tab.h"
#include "presentation/screens/nav/tab_placeholder.h"
#include "presentation/theme/app_theme.h"
#include "presentation/widgets/nav_appbar.h"
#include "presentation/widgets/office_header_dropdown.h"
#include "layout_check.h"
#include "shell_fixture.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

class ShellScreenshots : public ShellFixture, public ::testing::WithParamInterface<QSize> {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    styleSheet = qApp->styleSheet();
    palette = QApplication::palette();
    font = QApplication::font();
    AppTheme::apply(*qApp);
  }
  void TearDown() override {
    ShellFixture::TearDown();
    qApp->setStyleSheet(styleSheet);
    QApplication::setPalette(palette);
    QApplication::setFont(font);
  }
  // The drawer's frames are an effect's drawing over widgets that keep their places, which the layout check
  // cannot read: `checkLayout` is false for them.
  void shoot(const QString& name, bool checkLayout = true) {
    settle();
    const QSize size = GetParam();
    const QString folder = binaryPath(QStringLiteral("test_artifacts/screenshots/shell/%1x%2").arg(size.width()).arg(size.height()));
    QDir().mkpath(folder);
    const QString file = QStringLiteral("%1/%2_%3.png").arg(folder).arg(++number, 2, 10, QLatin1Char('0')).arg(name);
    EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    if (!checkLayout) return;
    const QStringList faults = layoutFaults(window);
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << "\n" << faults.join('\n').toStdString();
  }

  QString styleSheet;
  QPalette palette;
  QFont font;
  int number = 0;
};

}  // namespace

TEST_P(ShellScreenshots, EveryTabTheDrawerAndTheOfficeMenu) {
  neighbours->chatUnreadOf = {{303, 7}};
  neighbours->smsUnreadOf = {{303, 2}};
  neighbours->chatsUnread.set(3);
  neighbours->smsUnread.set(128);
  neighbours->networkBars.set(3);
  signIn({{"casey@example.test", "amber lantern"}, {"avery@example.test", "correct horse"}}, 101);
  openShell(GetParam());
  ASSERT_TRUE(waitUntil([&] { return controller()->unreadByAccount.get(303) == 9; }));
  for (int tab : shell()->bar()->tabs()) {
    awaitSync(controller()->openTab(tab));
    shoot(QStringLiteral("tab_%1").arg(shell()->bar()->tab(tab)->label().toLower()));
  }
  awaitSync(controller()->openTab(0));
  controller()->toggleDrawer();
  shoot("drawer_open", false);
  shell()->drawerScreen()->showFrame(0.5);
  shoot("drawer_opening", false);
  controller()->toggleDrawer();

  awaitSync(controller()->switchAccount(303));
  settle();
  awaitSync(controller()->openTab(3));
  shoot("tab_contacts");
  auto* body = qobject_cast<TabPlaceholder*>(shell()->tabBody());
  ASSERT_TRUE(body);
  auto* dropdown = body->appBar()->findChild<OfficeHeaderDropdown*>();
  ASSERT_TRUE(dropdown && dropdown->chip());
  dropdown->openMenu();
  shoot("office_menu_open");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShellScreenshots, ::testing::Values(QSize(1100, 860), QSize(480, 750)),
                         [](const auto& info) {
                           return QStringLiteral("w%1h%2").arg(info.param.width()).arg(info.param.height()).toStdString();
                         });

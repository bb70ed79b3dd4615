// The home tab in the shell as a user sees it, Avery's activity from the backend double, written as PNG
// files under <build>/test_artifacts/screenshots/home/<size>/: every tab (the recordings once loaded), the
// voicemail player playing and the number menu open, at the main window's default and minimum sizes. Each
// frame also passes the layout check (no clipped text, no overlapping or cut-off controls) and leaves no pixel unpainted.
#include "ui/home/home_fixture.h"

#include <algorithm>

#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include "layout_check.h"
#include "presentation/screens/home/home_list_page.h"
#include "presentation/screens/home/home_screen.h"
#include "presentation/screens/home/home_tab_hooks.h"
#include "presentation/screens/home/recording/recording_controller.h"
#include "presentation/theme/app_theme.h"

namespace tolvane::test {
namespace {

using namespace std::chrono_literals;

class HomeScreenshots : public HomeFixture, public ::testing::WithParamInterface<QSize> {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    styleSheet = qApp->styleSheet();
    palette = QApplication::palette();
    font = QApplication::font();
    AppTheme::apply(*qApp);
  }
  void TearDown() override {
    HomeFixture::TearDown();
    qApp->setStyleSheet(styleSheet);
    QApplication::setPalette(palette);
    QApplication::setFont(font);
  }
  // `popup`: a menu open over the window (a window of its own), drawn where it stands.
  void shoot(const QString& name, QWidget* popup = nullptr) {
    settle();
    const QSize size = GetParam();
    const QString folder =
        binaryPath(QStringLiteral("test_artifacts/screenshots/home/%1x%2").arg(size.width()).arg(size.height()));
    QDir().mkpath(folder);
    const QString file = QStringLiteral("%1/%2_%3.png").arg(folder).arg(++number, 2, 10, QLatin1Char('0')).arg(name);
    QPixmap frame = window.grab();
    if (popup) {
      QPainter painter(&frame);
      painter.drawPixmap(window.mapFromGlobal(popup->pos()), popup->grab());
    }
    EXPECT_TRUE(frame.save(file)) << file.toStdString();
    EXPECT_EQ(unpaintedPixels(), 0) << name.toStdString();
    const QStringList faults = layoutFaults(window);
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << "\n" << faults.join('\n').toStdString();
  }

  // Pixels no widget paints keep whatever was under them before (stale frames on screen, garbage in a
  // grab): drawn over a colour no screen uses, none of it may remain.
  int unpaintedPixels() {
    const QRgb sentinel = qRgb(255, 0, 255);
    QImage probe(window.size(), QImage::Format_RGB32);
    probe.fill(sentinel);
    window.render(&probe);
    int count = 0;
    for (int y = 0; y < probe.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
      count += static_cast<int>(std::count(line, line + probe.width(), sentinel));
    }
    return count;
  }

  QString styleSheet;
  QPalette palette;
  QFont font;
  int number = 0;
};

TEST_P(HomeScreenshots, EveryTabThePlayerAndTheNumberMenu) {
  installHomeTab();
  ScriptedPlayer* scripted = nullptr;
  Registry::instance().lazyPut<HomeController>(
      [this, &scripted] {
        auto player = std::make_unique<ScriptedPlayer>();
        scripted = player.get();
        return new HomeController(*auth, SocketManager::instance(), std::move(player), true);
      },
      {}, RegistryScope::Account);
  neighbours->networkBars.set(3);
  openShell(GetParam());
  HomeController& controller = Registry::instance().get<HomeController>();
  ASSERT_TRUE(waitUntil([&] { return controller.hasLoadedOnce; }, 10'000));
  auto* screen = qobject_cast<HomeScreen*>(shell()->tabBody());
  ASSERT_TRUE(screen);

  for (int tab : controller.visibleTabs()) {
    controller.changeTab(tab);
    if (tab == HomeTab::recording) {
      settle();
      ASSERT_TRUE(waitUntil([&] {
        auto* recordings = Registry::instance().find<RecordingController>();
        return recordings && !recordings->loading();
      }, 10'000));
    }
    shoot(QStringLiteral("home_") + controller.tabTitles.value(tab).toLower().replace(' ', '_'));
  }

  controller.changeTab(HomeTab::voicemails);
  settle();
  const VoicemailModel withMedia = controller.sources().voicemails.value(0);
  controller.player().playVoicemail(withMedia);
  ASSERT_TRUE(scripted);
  Q_EMIT scripted->durationChanged(42s);
  Q_EMIT scripted->positionChanged(13s);
  ASSERT_EQ(controller.player().playingVoicemailId(), withMedia.id);
  shoot(QStringLiteral("home_voicemail_player"));

  controller.changeTab(HomeTab::calls);
  settle();
  auto* button = screen->findChild<QToolButton*>(QStringLiteral("numberMenu"));
  ASSERT_TRUE(button);
  button->click();
  auto* menu = button->findChild<QMenu*>(QStringLiteral("numberMenuList"));
  ASSERT_TRUE(menu && waitUntil([&] { return menu->isVisible(); }));
  shoot(QStringLiteral("home_number_menu"), menu);
  menu->close();
}

INSTANTIATE_TEST_SUITE_P(Sizes, HomeScreenshots, ::testing::Values(QSize(1100, 860), QSize(480, 750)),
                         [](const auto& info) { return QStringLiteral("%1x%2").arg(info.param.width()).arg(info.param.height()).toStdString(); });

}  // namespace
}  // namespace tolvane::test

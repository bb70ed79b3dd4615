// One frame of the drawer's open animation at 1100x860 offscreen (the moved, shrunk, rounded, blurred and
// shadowed page over the drawer), beside a plain repaint of the same widget tree with the drawer closed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "presentation/navigation/motion.h"
#include "presentation/screens/drawer/animated_drawer_screen.h"
#include "presentation/screens/drawer/nav_drawer.h"
#include "presentation/screens/nav/nav_bar.h"
#include "presentation/theme/app_theme.h"

namespace {

using namespace tolvane;

struct Scene {
  QWidget window;
  AnimatedDrawerScreen* screen = nullptr;
  QImage target{1100, 860, QImage::Format_ARGB32_Premultiplied};

  Scene() {
    motion::setEnabled(false);
    window.resize(1100, 860);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    for (int i = 0; i < 12; ++i) column->addWidget(new QLabel(QStringLiteral("Conversation row %1").arg(i)));
    auto* bar = new NavBar([](int) {});
    column->addWidget(bar);
    UserModel a;
    a.id = 1;
    a.name = QStringLiteral("Avery Stone");
    a.email = QStringLiteral("avery@example.test");
    UserModel b = a;
    b.id = 2;
    b.name = QStringLiteral("Blake Moreno");
    auto* drawer = new NavDrawer({.name = a.name, .email = a.email, .sessions = {a, b}, .activeUserId = 1,
                                  .hasPermission = [](const QString&) { return true; }});
    screen = new AnimatedDrawerScreen(page, drawer, &window);
    screen->setGeometry(window.rect());
    window.show();
    bar->setState(0, {0, 1, 2, 3, 4}, 3, 12);
    QApplication::processEvents();
  }
  void draw() {
    QPainter painter(&target);
    window.render(&painter);
  }
};

Scene* current = nullptr;
Scene& scene() { return *current; }

void BM_DrawerOpeningFrame(benchmark::State& state) {
  Scene& s = scene();
  // The frames of a 250 ms opening at 60 Hz.
  const int frames = 15;
  int i = 0;
  for (auto _ : state) {
    s.screen->showFrame(double(i % frames + 1) / frames);
    s.draw();
    ++i;
  }
  s.screen->showFrame(0);
}
BENCHMARK(BM_DrawerOpeningFrame)->Unit(benchmark::kMillisecond);

void BM_PlainRepaint(benchmark::State& state) {
  Scene& s = scene();
  s.screen->showFrame(0);
  for (auto _ : state) s.draw();
}
BENCHMARK(BM_PlainRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tolvane::AppTheme::apply(app);
  benchmark::Initialize(&argc, argv);
  Scene scene;  // the widgets go before the application does
  current = &scene;
  benchmark::RunSpecifiedBenchmarks();
  current = nullptr;
  benchmark::Shutdown();
  return 0;
}

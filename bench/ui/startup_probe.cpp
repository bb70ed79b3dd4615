// Starts the application the way the host does (offscreen, no stored sessions) and prints, in
// milliseconds since main began, when the first frame was drawn and when the sign-in screen was, and the
// wall-clock times of both frames.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "core/navigation/navigator.h"
#include "host/api/host_context.h"

extern "C" int tolvane_app_main(tolvane::host::HostContext* context);

int main(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QFile config(dir.filePath("config.json"));
  if (!config.open(QIODevice::WriteOnly)) return 2;
  config.write(R"({"backend_origin": "https://localhost:9", "meetings_origin": "https://localhost:9",
                   "media_origin": "https://localhost:9", "sip": {"ws_host": "localhost"}})");
  config.close();

  QWidget window;
  window.resize(1280, 800);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  qint64 firstFrame = -1, firstFrameEpoch = -1;
  tolvane::host::HostContext context;
  context.arguments = {"--config", config.fileName()};
  context.window = &window;
  context.firstFrameDrawn = [&] {
    firstFrame = sinceStart.elapsed();
    firstFrameEpoch = QDateTime::currentMSecsSinceEpoch();
    window.show();
  };
  if (tolvane_app_main(&context) != 0) return 1;
  tolvane::Navigator* nav = tolvane::Navigator::main();
  if (!nav) return 1;
  QObject::connect(nav, &tolvane::Navigator::routeChanged, [&](const QString& route) {
    if (route != "/login") return;
    nav->afterNextFrame([&] {
      std::printf("first_frame_ms=%lld first_frame_epoch_ms=%lld sign_in_ms=%lld frame_epoch_ms=%lld\n", firstFrame,
                  static_cast<long long>(firstFrameEpoch),
                  static_cast<long long>(sinceStart.elapsed()),
                  static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
      std::fflush(stdout);
      app.quit();
    });
  });
  return app.exec();
}

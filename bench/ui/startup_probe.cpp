// Starts the application the way the host does (offscreen, no stored sessions, data/app.so loaded at run
// time through its one exported entry point) and prints, in milliseconds since main began, when the first
// frame was drawn and when the sign-in screen was, and the wall-clock times of both frames. With
// --first-frame it leaves after the first frame, for profiling the start alone; with --shots <prefix> it
// saves the first frame and the sign-in screen at rest as <prefix>first.png and <prefix>sign-in.png, to compare
// one build's screens with another's.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "host/api/host_context.h"

namespace {

// The first paint of the sign-in screen; the library's own types are out of reach, its object name is not.
struct SignInPainted : QObject {
  std::function<void()> done;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (done && event->type() == QEvent::Paint && watched->objectName() == QLatin1String("LoginScreen")) {
      QTimer::singleShot(0, qApp, std::exchange(done, {}));
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  QApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  const bool firstFrameOnly = arguments.contains(QStringLiteral("--first-frame"));
  const qsizetype shotsAt = arguments.indexOf(QStringLiteral("--shots"));
  const QString shots = shotsAt > 0 && shotsAt + 1 < arguments.size() ? arguments[shotsAt + 1] : QString();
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
  double enteredMs = -1;
  SignInPainted signIn;
  signIn.done = [&] {
    std::printf("first_frame_ms=%lld first_frame_epoch_ms=%lld sign_in_ms=%lld frame_epoch_ms=%lld\n", firstFrame,
                static_cast<long long>(firstFrameEpoch), static_cast<long long>(sinceStart.elapsed()),
                static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
    if (shots.isEmpty()) return app.quit();
    // The sign-in screen at rest, once its card has slid in.
    QTimer::singleShot(1500, &app, [&] {
      window.grab().save(shots + QStringLiteral("sign-in.png"));
      app.quit();
    });
  };
  app.installEventFilter(&signIn);

  const double appMadeMs = sinceStart.nsecsElapsed() / 1e6;
  QLibrary library(QStringLiteral(TOLVANE_APP_MODULE));
  const auto entry = reinterpret_cast<tolvane::host::AppEntryPoint>(library.resolve(tolvane::host::kEntryPointSymbol));
  if (!entry) {
    std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
    return 1;
  }
  const double loadedMs = sinceStart.nsecsElapsed() / 1e6;
  tolvane::host::HostContext context;
  context.arguments = {"--config", config.fileName()};
  context.window = &window;
  context.firstFrameDrawn = [&] {
    firstFrame = sinceStart.elapsed();
    firstFrameEpoch = QDateTime::currentMSecsSinceEpoch();
    window.show();
    if (!shots.isEmpty()) window.grab().save(shots + QStringLiteral("first.png"));
    if (firstFrameOnly) {
      std::printf("first_frame_ms=%lld first_frame_epoch_ms=%lld application_ms=%.1f loaded_ms=%.1f entered_ms=%.1f\n",
                  firstFrame, static_cast<long long>(firstFrameEpoch), appMadeMs, loadedMs, enteredMs);
      std::fflush(stdout);
      dir.remove();
      std::_Exit(0);
    }
  };
  if (entry(&context) != 0) return 1;
  enteredMs = sinceStart.nsecsElapsed() / 1e6;
  return app.exec();
}

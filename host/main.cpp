// The host program: one instance per user, the top-level window, the application library loaded from
// data/ and started with the two host channels.
#include "host/allocator_tuning.h"
#include "host/app_loader.h"
#include "host/audio_devices_channel.h"
#include "host/badge_channel.h"
#include "host/host_method_channel.h"
#include "host/heap_trim.h"
#include "host/host_window.h"
#include "host/single_instance.h"
#include "host/window_placement.h"

#include <QApplication>
#include <QDBusConnection>
#include <QScreen>

#include <cstdio>

using namespace tolvane::host;

namespace {

// Host events on stderr for the end-to-end tests; silent unless TOLVANE_HOST_TRACE is set.
void trace(const char* event) {
  static const bool enabled = qEnvironmentVariableIsSet("TOLVANE_HOST_TRACE");
  if (!enabled) return;
  std::fprintf(stderr, "[Host] %s\n", event);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  tuneAllocator();
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Tolvane"));
  QCoreApplication::setApplicationName(QStringLiteral("tolvane"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Tolvane"));
  QGuiApplication::setDesktopFileName(QStringLiteral("tolvane"));

  SingleInstance instance(SingleInstance::defaultKey());
  switch (instance.acquire()) {
    case SingleInstance::Acquired::First:
      break;
    case SingleInstance::Acquired::AnotherRuns:
      // Another instance runs (or is still starting up): bring it forward and leave.
      trace(instance.askRunningInstanceToRaise() ? "asked the running instance to raise" : "running instance did not answer");
      return 0;
    case SingleInstance::Acquired::Failed:
      // Nothing guards against a second instance: no start rather than two.
      qCritical("Tolvane: the single-instance lock could not be taken");
      return 1;
  }

  HostWindow window;
  QObject::connect(&instance, &SingleInstance::raiseRequested, &window, [&window] {
    trace("raise requested");
    window.bringToFront();
  });

  std::optional<QRect> workArea;
  if (QScreen* screen = QGuiApplication::primaryScreen()) workArea = screen->availableGeometry();
  // Qt already works in logical pixels, so the work area is passed at the reference density.
  const WindowPlacement placement = computeWindowPlacement(workArea, 96.0);
  window.move(placement.origin);
  window.resize(placement.size);

  HostMethodChannel dockBadge(QString::fromLatin1(kDockBadgeChannel));
  HostMethodChannel audioDevices(QString::fromLatin1(kAudioDevicesChannel));
  const auto sessionBus = [] { return QDBusConnection::sessionBus(); };
  BadgeChannel badge(dockBadge, sessionBus,
                     QStringLiteral("application://%1.desktop").arg(QGuiApplication::desktopFileName()));
  AudioDevicesChannel audio(audioDevices);

  AppLoader loader(QCoreApplication::applicationDirPath());
  if (!loader.load()) {
    std::fprintf(stderr, "[Host] Failed to load the application: %s\n", qPrintable(loader.errorString()));
    return 1;
  }

  HostContext context;
  context.arguments = QCoreApplication::arguments().mid(1);
  context.window = &window;
  context.dockBadge = &dockBadge;
  context.audioDevices = &audioDevices;
  context.firstFrameDrawn = [&window] {
    if (window.isVisible()) return;
    window.showNormal();
    trace("window shown");
  };
  if (loader.entryPoint()(&context) != 0) {
    std::fprintf(stderr, "[Host] The application failed to start\n");
    return 1;
  }
  QGuiApplication::setQuitOnLastWindowClosed(true);
  HeapTrimmer heapTrimmer;
  return app.exec();
}

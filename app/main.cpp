// The application's one entry point, called by the host with its context.
#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/config/app_config.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "host/api/host_context.h"
#include "presentation/program/program_composition.h"
#include "presentation/root_view.h"
#include "presentation/startup/startup.h"
#include "presentation/theme/app_theme.h"
#include "presentation/desktop/desktop_remote_audio_sink.h"
#include "presentation/desktop/rtc_remote_audio.h"
#include "presentation/widgets/no_internet_bar.h"
#include "services/desktop/desktop_app_badge_service.h"
#include "services/sip/audio_device_service.h"
#include "services/sip/sip_service.h"
#include "varrow/message/heap_sizing.h"

using namespace tolvane;

namespace {

// Lays the root view out and has every widget of it paint once off screen, then tells the host, which shows
// the window. The paint goes to a one-pixel target: what it is for is that everything the frame draws is
// ready (pictures decoded, fonts and icons loaded, styles polished), so that the window's own first paint is
// quick. A full-size copy, thrown away, cost start-up 4-5 ms of filling and faulting in megabytes.
std::function<void()> firstFrameReporter(QWidget* root, const host::HostContext* context) {
  return [root = QPointer<QWidget>(root), done = context->firstFrameDrawn] {
    if (root) {
      root->ensurePolished();
      if (root->parentWidget() && root->parentWidget()->layout()) root->parentWidget()->layout()->activate();
      QImage target(1, 1, QImage::Format_ARGB32_Premultiplied);
      root->render(&target);
    }
    if (done) done();
  };
}

// The host's badge channel as the badge service's call; none where the host has no badge.
DesktopAppBadgeService::HostCall badgeCallOf(host::HostContext* context) {
  host::MethodChannel* channel = context->dockBadge;
  if (!channel) return {};
  return [channel](const QString& method, const QVariant& arguments, DesktopAppBadgeService::Replied replied) {
    channel->invokeMethod(method, arguments, [replied](const host::MethodReply& r) { replied(host::failureOf(r)); });
  };
}

void connectAudioDevices(host::HostContext* context) {
  host::MethodChannel* channel = context->audioDevices;
  if (!channel) return;
  AudioDeviceService::instance().setHostCall(
      [channel](const QString& method, const QVariant& arguments, AudioDeviceService::HostReply reply) {
        channel->invokeMethod(method, arguments,
                              [reply](const host::MethodReply& r) { reply(host::failureOf(r), r.value); });
      });
  channel->setCallbackHandler(
      [](const QString& method, const QVariant&) { AudioDeviceService::instance().handleHostCall(method); });
}

// Signing an account in passes through megabytes of short-lived heap (its records decoded, its home built, TLS
// set up for its registration), and the freed top of the heap is kept for large messages, so the allocator
// held all of it for good. Once the account has registered and what followed has settled, the free heap goes
// back to the system: one walk over the allocator's arenas per registration.
void returnFreedHeapOnceRegistered() {
#if defined(__GLIBC__)
  constexpr int kSettleMs = 5000;
  auto* settle = new QTimer(&SipService::instance());
  settle->setSingleShot(true);
  settle->setInterval(kSettleMs);
  QObject::connect(settle, &QTimer::timeout, [] { malloc_trim(0); });
  const auto& status = SipService::instance().registrationStatus;
  QObject::connect(&status, &ObservableBase::changed, settle, [settle, &status] {
    if (status.value() == RegistrationStatus::Registered) settle->start();
  });
#endif
}

}  // namespace

extern "C" Q_DECL_EXPORT int tolvane_app_main(host::HostContext* context) {
  if (!context || !context->window) return 1;
  // Received SIP messages of many header lines keep their heap between parses instead of faulting it in anew.
  varrow::keepFreedHeapForMessages();
  // One log pipe for the application, the SIP stack and the media layer.
  installLogRoutes();
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { Registry::instance().reset(); });
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
    AppTheme::apply(*app, AppTheme::IconFont::AfterFirstFrame);

  auto* root = new RootView(context->window);
  if (context->window->layout()) context->window->layout()->addWidget(root);
  const auto firstFrame = firstFrameReporter(root, context);

  QString error;
  const QString path = AppConfig::locate(context->arguments);
  std::optional<QString> refusal;
  if (const auto config = AppConfig::load(path, &error)) {
    AppConfig::setCurrent(*config);
    composeProgram({.window = context->window, .badgeCall = badgeCallOf(context)});
    connectAudioDevices(context);
    // A seam left unfilled would be a feature that silently does nothing: stop here and name it.
    refusal = programSeamFailure();
  } else {
    logError(QStringLiteral("[Startup] Configuration refused: ") + error, {.showStack = false});
    refusal = error;
  }
  if (refusal) {
    // The refusal is text drawn in the first frame: the icon font goes in before it.
    AppTheme::addIconFont();
    root->showStartupError(*refusal);
    // The tray, where composed, stays the way back to a window that its close button hid.
    QTimer::singleShot(0, root, [firstFrame] {
      firstFrame();
      startProgramAfterFirstFrame();
    });
    return 0;
  }
  // A network change during a call makes its lane reconnect at once.
  ConnectivitySource* connectivity = ConnectivitySource::system();
  QObject::connect(connectivity, &ConnectivitySource::changed, &SipService::instance(),
                   [](ConnectionKinds kinds) { SipService::instance().reportConnectivity(kinds.toInt()); });
  // The far end's audio renderer brings up the media framework with its plug-ins and device providers, the
  // network watch asks the system bus and the tray icon the session bus: the splash needs none of them, so
  // they start once the first frame is drawn.
  // Calls start only after the stored sessions are read, and the sink takes up whatever call is on when it is
  // made.
  const std::function<void()> afterFirstFrame = [firstFrame, connectivity, view = QPointer<RootView>(root)] {
    firstFrame();
    // Before the first screen with text is laid out.
    AppTheme::addIconFont();
    startProgramAfterFirstFrame();
    connectivity->start();
    if (!view) return;
    auto* remoteAudio = new EngineRemoteAudio(SipService::instance(), AudioDeviceService::instance());
    auto* sink = new DesktopRemoteAudioSink(*remoteAudio, std::make_unique<RtcRemoteAudioRenderer>());
    remoteAudio->setParent(sink);
    view->setRemoteAudioSink(sink);
  };
  returnFreedHeapOnceRegistered();
  runStartup(root, afterFirstFrame);
  return 0;
}

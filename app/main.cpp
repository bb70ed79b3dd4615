// The application's one entry point, called by the host with its context.
#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/config/app_config.h"
#include "core/registry.h"
#include "core/stack_clock.h"
#include "core/utils/app_logger.h"
#include "host/api/host_context.h"
#include "presentation/root_view.h"
#include "presentation/startup/startup.h"
#include "presentation/theme/app_theme.h"
#include "presentation/bindings/account_services_binding.h"
#include "presentation/screens/dialer/dialer_tab.h"
#include "presentation/desktop/call_bubble/call_bubble_program.h"
#include "presentation/desktop/desktop_window_service.h"
#include "presentation/screens/home/home_tab_hooks.h"
#include "presentation/desktop/desktop_remote_audio_sink.h"
#include "presentation/desktop/call_route_keeper.h"
#include "presentation/desktop/incoming_call_chrome.h"
#include "presentation/desktop/rtc_remote_audio.h"
#include "presentation/widgets/no_internet_bar.h"
#include "services/desktop/desktop_app_badge_service.h"
#include "services/messaging/messaging_bridges.h"
#include "services/notifications/realtime_push_feed.h"
#include "services/session_bridges.h"
#include "services/session_neighbours.h"
#include "services/sip/audio_device_service.h"
#include "services/sip/call_manager.h"
#include "services/sip/call_transcription_service.h"
#include "services/sip/call_notification_port.h"
#include "services/sip/call_socket_hints.h"
#include "services/sip/sip_service.h"
#include "services/socket_manager.h"
#include "varrow/message/heap_sizing.h"

using namespace tolvane;

namespace {

// Lays the root view out and draws it once off screen, then tells the host, which shows the window.
std::function<void()> firstFrameReporter(QWidget* root, const host::HostContext* context) {
  return [root = QPointer<QWidget>(root), done = context->firstFrameDrawn] {
    if (root) {
      root->ensurePolished();
      if (root->parentWidget() && root->parentWidget()->layout()) root->parentWidget()->layout()->activate();
      root->grab();
    }
    if (done) done();
  };
}

// The window and tray service and the taskbar badge, on the host's window and badge channel.
void installDesktop(host::HostContext* context) {
  Registry& registry = Registry::instance();
  DesktopAppBadgeService::HostCall badgeCall;
  if (host::MethodChannel* channel = context->dockBadge) {
    badgeCall = [channel](const QString& method, const QVariant& arguments, DesktopAppBadgeService::Replied replied) {
      channel->invokeMethod(method, arguments, [replied](const host::MethodReply& r) { replied(host::failureOf(r)); });
    };
  }
  registry.put<TaskbarBadge>(new DesktopAppBadgeService(badgeCall), {}, RegistryScope::Process);
  auto* window = new DesktopWindowService(context->window);
  window->onBeforeQuit = endCallsAndRegistrations;
  registry.put<NotificationWindow>(window, {}, RegistryScope::Process);
  window->initialize();
  installCallBubble(*window);
  installIncomingCallChrome(*window, CallManager::instance());
  if (host::MethodChannel* channel = context->audioDevices) {
    AudioDeviceService::instance().setHostCall(
        [channel](const QString& method, const QVariant& arguments, AudioDeviceService::HostReply reply) {
          channel->invokeMethod(method, arguments,
                                [reply](const host::MethodReply& r) { reply(host::failureOf(r), r.value); });
        });
    channel->setCallbackHandler(
        [](const QString& method, const QVariant&) { AudioDeviceService::instance().handleHostCall(method); });
  }
}

}  // namespace

extern "C" Q_DECL_EXPORT int tolvane_app_main(host::HostContext* context) {
  if (!context || !context->window) return 1;
  // Received SIP messages of many header lines keep their heap between parses instead of faulting it in anew.
  varrow::keepFreedHeapForMessages();
  // One log pipe and one time base for the application, the SIP stack and the media layer.
  installLogRoutes();
  installStackClock();
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { Registry::instance().reset(); });
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) AppTheme::apply(*app);

  auto* root = new RootView(context->window);
  if (context->window->layout()) context->window->layout()->addWidget(root);
  const auto firstFrame = firstFrameReporter(root, context);

  QString error;
  const QString path = AppConfig::locate(context->arguments);
  if (auto config = AppConfig::load(path, &error)) {
    AppConfig::setCurrent(*config);
    installSessionBridges();
    installMessagingBridges();
    installNotifications(SocketManager::instance());
    installDesktop(context);
  } else {
    logError(QStringLiteral("[Startup] Configuration refused: ") + error, {.showStack = false});
    root->showStartupError(error);
    QTimer::singleShot(0, root, firstFrame);
    return 0;
  }
  installDialerTab();
  installAccountServices();
  installHomeTab();
  installCallRoute(CallManager::instance());
  // The transcript listens from the start: a call's first events come before anyone opens its sheet.
  CallTranscriptionService::instance();
  installCallNotifications(CallManager::instance());
  // A network change during a call makes its lane reconnect at once.
  ConnectivitySource* connectivity = ConnectivitySource::system();
  QObject::connect(connectivity, &ConnectivitySource::changed, &SipService::instance(),
                   [](ConnectionKinds kinds) { SipService::instance().reportConnectivity(kinds.toInt()); });
  connectivity->start();
  installCallSocketHints(CallManager::instance());
  auto* remoteAudio = new EngineRemoteAudio(SipService::instance(), AudioDeviceService::instance());
  auto* sink = new DesktopRemoteAudioSink(*remoteAudio, std::make_unique<RtcRemoteAudioRenderer>());
  remoteAudio->setParent(sink);
  root->setRemoteAudioSink(sink);
  runStartup(root, firstFrame);
  return 0;
}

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
#include "services/messaging/messaging_bridges.h"
#include "services/notifications/realtime_push_feed.h"
#include "services/session_bridges.h"
#include "services/socket_manager.h"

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

}  // namespace

extern "C" Q_DECL_EXPORT int tolvane_app_main(host::HostContext* context) {
  if (!context || !context->window) return 1;
  // One log pipe and one time base for the application, the SIP stack and the media layer.
  installLogRoutes();
  installStackClock();
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { Registry::instance().reset(); });
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) AppTheme::apply(*app);
  context->window->setMinimumSize(360, 480);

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
  } else {
    logError(QStringLiteral("[Startup] Configuration refused: ") + error, {.showStack = false});
    root->showStartupError(error);
    QTimer::singleShot(0, root, firstFrame);
    return 0;
  }
  installAccountServices();
  runStartup(root, firstFrame);
  return 0;
}

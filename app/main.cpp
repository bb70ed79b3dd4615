// The application's one entry point, called by the host with its context.
#include "core/config/app_config.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "host/api/host_context.h"
#include "presentation/root_view.h"

#include <QCoreApplication>
#include <QLayout>
#include <QTimer>
#include <QWidget>

using namespace tolvane;

namespace {

// Lays the root view out, draws it once off screen and only then tells the host, which shows the window.
void reportFirstFrame(QWidget* root, const host::HostContext* context) {
  QTimer::singleShot(0, root, [root, done = context->firstFrameDrawn] {
    root->ensurePolished();
    if (root->parentWidget() && root->parentWidget()->layout()) root->parentWidget()->layout()->activate();
    root->grab();
    if (done) done();
  });
}

}  // namespace

extern "C" Q_DECL_EXPORT int tolvane_app_main(host::HostContext* context) {
  if (!context || !context->window) return 1;
  installFrameworkMessageFilter();
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { Registry::instance().reset(); });

  auto* root = new RootView(context->window);
  if (context->window->layout()) context->window->layout()->addWidget(root);

  QString error;
  const QString path = AppConfig::locate(context->arguments);
  if (auto config = AppConfig::load(path, &error)) {
    AppConfig::setCurrent(*config);
  } else {
    logError(QStringLiteral("[Startup] Configuration refused: ") + error, {.showStack = false});
    root->showStartupError(error);
  }
  reportFirstFrame(root, context);
  return 0;
}

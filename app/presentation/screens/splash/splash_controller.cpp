#include "presentation/screens/splash/splash_controller.h"

#include <QPointer>

#include "core/clock.h"
#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/utils/toast_presenter.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "core/utils/app_logger.h"
#include "presentation/bindings/account_services.h"
#include "presentation/bindings/neighbour_services.h"

namespace tolvane {
namespace {

// After the shell's first frame: the notification that launched the application is acted on.
void handleLaunchNotificationAfterNextFrame(NeighbourServices& neighbours) {
  Navigator* nav = Navigator::main();
  if (!nav) return;
  nav->afterNextFrame([&neighbours] {
    [](NeighbourServices& n) -> QCoro::Task<> {
      co_await n.handleInitialNotificationAction();
      co_await n.flushPendingIncomingCallRouteOpen();
    }(neighbours);
  });
}

// The profile refresh that runs behind a shell opened for a ringing call; failures are only logged.
QCoro::Task<> backgroundRefresh(AccountServices& accounts) {
  try {
    co_await accounts.refreshProfileAndTimezone();
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[Splash] Background profile/FCM refresh failed during incoming cold start: ") +
               describeException(e));
  }
}

}  // namespace

SplashController::SplashController(AccountServices& accounts, NeighbourServices& neighbours, QObject* parent)
    : QObject(parent), accounts_(accounts), neighbours_(neighbours) {}

QString SplashController::chooserOrLogin() const {
  return routePath(accounts_.needsAccountChoice() ? Routes::chooseAccount : Routes::login);
}

bool SplashController::stillOnSplash() const {
  return currentRoute() == routePath(Routes::splash);
}

void SplashController::goIfStillOnSplash(const QString& route) {
  if (!stillOnSplash()) return;
  if (Navigator* nav = Navigator::main()) nav->offAll(route);
}

void SplashController::openShellAndHandleLaunchNotification() {
  NeighbourServices& neighbours = neighbours_;
  offAllTo(Routes::nav);  // disposes this controller
  handleLaunchNotificationAfterNextFrame(neighbours);
}

QCoro::Task<> SplashController::onReady() {
  animate.set(true);
  co_await checkStatus();
}

QCoro::Task<> SplashController::checkStatus() {
  QPointer<SplashController> self(this);
  AccountServices& accounts = accounts_;
  NeighbourServices& neighbours = neighbours_;
  if (!accounts.activeAccountId()) {
    // A short pause on the splash, as a timer tied to this controller rather than a suspended coroutine:
    // a splash left early leaves nothing waiting behind it.
    singleShot(2000, this, [this] { goIfStillOnSplash(chooserOrLogin()); });
    co_return;
  }

  co_await neighbours.warmSipForInitialIncomingCallAction();
  if (!self) co_return;
  neighbours.ensureSipRegistered(neighbours.incomingCallAccountId(), neighbours.incomingCallRinging());

  if (neighbours.incomingCallRinging()) {
    // A ringing call: into the shell at once so it can be answered.
    if (accounts.hasValidOrganizationId()) {
      openShellAndHandleLaunchNotification();
      backgroundRefresh(accounts);
      co_return;
    }
    try {
      co_await accounts.refreshProfileAndTimezone();
    } catch (const std::exception& e) {
      logWarning(QStringLiteral("[Splash] Profile refresh before incoming cold start failed: ") + describeException(e));
    }
    if (!self || !stillOnSplash()) co_return;
    self->openShellAndHandleLaunchNotification();
    backgroundRefresh(accounts);
    co_return;
  }

  std::optional<QString> failure;
  QString shown;
  try {
    co_await accounts.refreshProfileAndTimezone();
  } catch (const DataException& e) {
    failure = describeException(e);
    shown = e.message();
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!self) co_return;
  if (!failure) {
    if (stillOnSplash()) self->openShellAndHandleLaunchNotification();
    co_return;
  }
  logError(QStringLiteral("[Splash] Error while checking status: ") + *failure, {.showStack = false});
  const bool leaving = stillOnSplash();
  goIfStillOnSplash(chooserOrLogin());
  // The page that opens instead of the shell says why, as every screen shows a failure of the data layer.
  if (leaving && !shown.isEmpty()) ToastPresenter::current().error(translate(QStringLiteral("Something went wrong")), shown);
}

}  // namespace tolvane

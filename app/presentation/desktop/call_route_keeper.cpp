/*
 * Gives the call manager its three page callbacks and keeps the call page between them: opening
 * stores it, leaving takes it out and closes it. The page is held weakly, so one destroyed
 * meanwhile reads as null.
 */
#include "presentation/desktop/call_route_keeper.h"

#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "services/sip/call_manager.h"

#include <QPointer>
#include <QWidget>

namespace tolvane {
namespace {

QPointer<QWidget>& keptPage() {
  static QPointer<QWidget> page;
  return page;
}

}  // namespace

void installCallRoute(CallManager& calls) {
  calls.setCallRoute({.open = openCallRoute, .leave = leaveCallRoute, .showing = callRouteShowing});
}

void openCallRoute() {
  Navigator* navigator = Navigator::main();
  if (!navigator) return;
  const QString call = routePath(Routes::call);
  // The call page may lie beneath another page; pushing again would stack a second one.
  if (keptPage() && navigator->routeStack().contains(call)) return;
  if (navigator->currentRoute() != call) navigator->push(call);
  keptPage() = navigator->currentPage();
}

void leaveCallRoute() {
  Navigator* navigator = Navigator::main();
  QWidget* page = keptPage().data();
  keptPage() = nullptr;
  if (!navigator) return;
  // Without a kept page, the top page is taken only when it is the call page.
  if (!page && navigator->currentRoute() == routePath(Routes::call)) page = navigator->currentPage();
  navigator->close(page);
}

bool callRouteShowing() {
  const Navigator* navigator = Navigator::main();
  return navigator && navigator->currentRoute() == routePath(Routes::call);
}

}  // namespace tolvane

/*
 * Turns a route change of the navigator into two reports made after the next frame: the top route
 * goes into a process-wide observable, and whether it is the call page goes to a hook. The hook
 * belongs to no observer, so it can be set before or after one is built.
 */
#include "presentation/desktop/incoming_call_route_observer.h"

#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"

#include <QPointer>

namespace tolvane {
namespace {

std::function<void(bool)>& syncHook() {
  static std::function<void(bool)> hook;
  return hook;
}

}  // namespace

Observable<QString>& desktopNavigatorTopRoute() {
  static Observable<QString> route{QString()};
  return route;
}

IncomingCallRouteObserver::IncomingCallRouteObserver(Navigator& navigator) : QObject(&navigator), navigator_(navigator) {
  connect(&navigator, &Navigator::routeChanged, this, [this] { scheduleSync(); });
}

void IncomingCallRouteObserver::setSyncWithCallPage(std::function<void(bool callPageOnTop)> sync) {
  syncHook() = std::move(sync);
}

void IncomingCallRouteObserver::scheduleSync() {
  // Read after the frame: the route on top then is the one the user sees.
  navigator_.afterNextFrame([self = QPointer<IncomingCallRouteObserver>(this)] {
    // The observer is the navigator's child and may be gone before the frame comes; `navigator_`
    // is reached through `self` only after this check.
    if (!self) return;
    const QString route = self->navigator_.currentRoute();
    // Recorded before the hook runs, so a hook that reads the observable finds the new route.
    desktopNavigatorTopRoute().set(route);
    if (syncHook()) syncHook()(route == routePath(Routes::call));
  });
}

}  // namespace tolvane

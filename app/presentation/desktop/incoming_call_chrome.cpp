#include "presentation/desktop/incoming_call_chrome.h"

#include "presentation/desktop/desktop_window_service.h"
#include "presentation/desktop/incoming_call_route_observer.h"
#include "services/sip/call_manager.h"

#include <QPointer>

#include <memory>

namespace tolvane {

AppLifecycleState windowLifecycle(bool visible, bool focused) {
  if (!visible) return AppLifecycleState::hidden;
  return focused ? AppLifecycleState::resumed : AppLifecycleState::inactive;
}

void followWindowLifecycle(DesktopWindowService& window, QObject* context,
                           std::function<void(AppLifecycleState)> report) {
  // Qt reports a window hidden to the tray only as an inactive application: the window service knows better.
  auto last = std::make_shared<AppLifecycleState>(windowLifecycle(window.isWindowVisible(), window.isWindowFocused()));
  auto settled = [last, service = QPointer<DesktopWindowService>(&window), report = std::move(report)] {
    if (!service) return;
    const AppLifecycleState state = windowLifecycle(service->isWindowVisible(), service->isWindowFocused());
    if (state == *last) return;
    *last = state;
    report(state);
  };
  // Read once the event that changed the window is over: showing sets visible and focused one after the other.
  auto changed = [context, settled] { QMetaObject::invokeMethod(context, settled, Qt::QueuedConnection); };
  QObject::connect(&window.isWindowVisible, &ObservableBase::changed, context, changed);
  QObject::connect(&window.isWindowFocused, &ObservableBase::changed, context, changed);
}

void installIncomingCallChrome(DesktopWindowService& window, CallManager& calls) {
  QPointer<CallManager> manager(&calls);
  IncomingCallRouteObserver::setSyncWithCallPage([manager](bool callPageOnTop) {
    if (manager) [[maybe_unused]] auto syncing = manager->syncIncomingCallNotificationWithCallPage(callPageOnTop);
  });
  followWindowLifecycle(window, &calls, [manager](AppLifecycleState state) {
    if (manager) [[maybe_unused]] auto syncing = manager->syncIncomingCallNotificationWithLifecycle(state);
  });
}

}  // namespace tolvane

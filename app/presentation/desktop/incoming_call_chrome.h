#pragma once

// The incoming-call notification follows the main window and its top route: the window service reports the
// window hidden to the tray or minimised (`hidden`), shown and focused (`resumed`) or shown behind others
// (`inactive`), and the route observer reports each new top route, to the call manager.

#include "core/app_lifecycle.h"

#include <functional>

class QObject;

namespace tolvane {

class CallManager;
class DesktopWindowService;

AppLifecycleState windowLifecycle(bool visible, bool focused);

// Reports each change of the window's lifecycle, for as long as `context` lives.
void followWindowLifecycle(DesktopWindowService& window, QObject* context,
                           std::function<void(AppLifecycleState)> report);

void installIncomingCallChrome(DesktopWindowService& window, CallManager& calls);

}  // namespace tolvane

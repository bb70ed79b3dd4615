// The shell's own part of the start-up and sign-in seam (bindings/neighbour_services.h): defined beside the
// shell's controller, so the seams stay below the screens that fill and call them.
#include "core/registry.h"
#include "presentation/bindings/neighbour_services.h"
#include "presentation/screens/nav/nav_controller.h"

namespace tolvane {

bool NeighbourServices::shellControllerRegistered() const { return Registry::instance().isCreated<NavController>(); }

QCoro::Task<> NeighbourServices::reloadShellForActiveAccount() {
  if (auto* shell = Registry::instance().isCreated<NavController>() ? Registry::instance().find<NavController>() : nullptr)
    co_await shell->reloadForActiveAccount();
}

void NeighbourServices::removeShellController() { Registry::instance().dispose<NavController>(); }

}  // namespace tolvane

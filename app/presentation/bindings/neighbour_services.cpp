/*
 * Looks up the registered NeighbourServices in the Registry at each call.
 */
#include "presentation/bindings/neighbour_services.h"

#include "core/registry.h"

namespace tolvane {

NeighbourServices& NeighbourServices::current() {
  return Registry::instance().service<NeighbourServices>();
}

}  // namespace tolvane

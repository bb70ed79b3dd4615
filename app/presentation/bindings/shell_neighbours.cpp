/*
 * Looks up the registered ShellNeighbours in the Registry at each call.
 */
#include "presentation/bindings/shell_neighbours.h"

#include "core/registry.h"

namespace tolvane {

ShellNeighbours& ShellNeighbours::current() {
  return Registry::instance().service<ShellNeighbours>();
}

}  // namespace tolvane

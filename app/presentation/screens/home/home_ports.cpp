/*
 * Each call looks the implementation up in the registry; nothing is cached here.
 */
#include "presentation/screens/home/home_ports.h"

#include "core/registry.h"

namespace tolvane {

HomeDialer& HomeDialer::current() { return Registry::instance().service<HomeDialer>(); }

HomeNeighbours& HomeNeighbours::current() { return Registry::instance().service<HomeNeighbours>(); }

}  // namespace tolvane

#include "presentation/bindings/neighbour_services.h"

#include "core/registry.h"
#include "presentation/screens/nav/nav_controller.h"
#include "services/session_neighbours.h"

namespace tolvane {

NeighbourServices& NeighbourServices::current() {
  return Registry::instance().service<NeighbourServices>();
}

QCoro::Task<> NeighbourServices::releaseCallsForLogout(std::optional<qint64> accountUserId) {
  co_await SipLaneControl::current().releaseForLogout(accountUserId);
}

QCoro::Task<> NeighbourServices::reloadContactDirectory() {
  co_await ContactDirectory::current().ensureDirectoryLoaded(true);
}

void NeighbourServices::clearCalendarReminders() { CalendarReminders::current().clear(); }

bool NeighbourServices::shellControllerRegistered() const { return Registry::instance().isCreated<NavController>(); }

QCoro::Task<> NeighbourServices::reloadShellForActiveAccount() {
  if (auto* shell = Registry::instance().isCreated<NavController>() ? Registry::instance().find<NavController>() : nullptr)
    co_await shell->reloadForActiveAccount();
}

void NeighbourServices::removeShellController() { Registry::instance().dispose<NavController>(); }

}  // namespace tolvane

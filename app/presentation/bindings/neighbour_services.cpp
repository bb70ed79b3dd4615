#include "presentation/bindings/neighbour_services.h"

#include "core/registry.h"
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

}  // namespace tolvane

#include "presentation/bindings/neighbour_services.h"

#include "core/registry.h"
#include "services/session_neighbours.h"
#include "services/sip/sip_call_file_logger.h"
#include "services/sip/sip_service.h"

namespace tolvane {

NeighbourServices& NeighbourServices::current() {
  return Registry::instance().service<NeighbourServices>();
}

QCoro::Task<> NeighbourServices::releaseCallsForLogout(std::optional<qint64> accountUserId) {
  co_await SipLaneControl::current().releaseForLogout(accountUserId);
}

void NeighbourServices::startSipCallLog() { [[maybe_unused]] auto starting = SipCallFileLogger::instance().start(); }

void NeighbourServices::ensureSipRegistered(std::optional<qint64> preferAccountUserId, bool preferOnly) {
  [[maybe_unused]] auto registering = SipService::instance().ensureRegistered(false, preferAccountUserId, preferOnly);
}

QCoro::Task<> NeighbourServices::reloadContactDirectory() {
  co_await ContactDirectory::current().ensureDirectoryLoaded(true);
}

void NeighbourServices::clearCalendarReminders() { CalendarReminders::current().clear(); }

}  // namespace tolvane

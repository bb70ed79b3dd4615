#include "services/session_neighbours.h"

#include "core/registry.h"
#include "core/utils/app_logger.h"

namespace tolvane {
namespace {
void inert(const char* what) { logDebug(QStringLiteral("[Session] not wired yet: ") + QString::fromLatin1(what)); }
}  // namespace

SipLaneControl& SipLaneControl::current() { return Registry::instance().service<SipLaneControl>(); }
QCoro::Task<> SipLaneControl::syncLanes() {
  inert("SipService.syncLanes");
  co_return;
}
QCoro::Task<> SipLaneControl::tearDownAll() {
  inert("SipService.tearDownAll");
  co_return;
}
QCoro::Task<> SipLaneControl::registerAll() {
  inert("SipService.register");
  co_return;
}
QCoro::Task<> SipLaneControl::releaseForLogout(std::optional<qint64>) {
  inert("CallManager.releaseForLogout");
  co_return;
}

RealtimeLines& RealtimeLines::current() { return Registry::instance().service<RealtimeLines>(); }
void RealtimeLines::syncWithAccountSessions() { inert("SocketManager.syncWithAccountSessions"); }
void RealtimeLines::disconnectAccount(qint64) { inert("SocketManager.disconnectAccount"); }
void RealtimeLines::disconnectAll() { inert("SocketManager.disconnectAll"); }

ContactDirectory& ContactDirectory::current() { return Registry::instance().service<ContactDirectory>(); }
void ContactDirectory::clearDirectory() { inert("ContactsService.clearDirectory"); }
QCoro::Task<> ContactDirectory::clearPersistedOrganization(qint64) {
  inert("ContactsService.clearPersistedOrganization");
  co_return;
}
void ContactDirectory::invalidateMemoryCache() { inert("ContactsService.invalidateMemoryCache"); }
QCoro::Task<> ContactDirectory::ensureDirectoryLoaded(bool) {
  inert("ContactsService.ensureDirectoryLoaded");
  co_return;
}

CalendarReminders& CalendarReminders::current() { return Registry::instance().service<CalendarReminders>(); }
void CalendarReminders::clear() { inert("CalendarReminderService.clear"); }

TaskbarBadge& TaskbarBadge::current() { return Registry::instance().service<TaskbarBadge>(); }
void TaskbarBadge::clear() { inert("DesktopAppBadgeService.clear"); }

FirebaseAuthSession& FirebaseAuthSession::current() { return Registry::instance().service<FirebaseAuthSession>(); }
QCoro::Task<> FirebaseAuthSession::signOut() {
  inert("Firebase signOut");
  co_return;
}

}  // namespace tolvane

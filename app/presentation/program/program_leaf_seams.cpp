#include "presentation/program/program_leaf_seams.h"

#include "core/registry.h"
#include "presentation/screens/fax/fax_page.h"
#include "presentation/screens/home/home_ports.h"
#include "services/calendar/calendar_reminder_service.h"
#include "services/fax/fax_service.h"
#include "services/messaging/chat_notification_ports.h"
#include "services/notifications/local_notifications.h"
#include "services/session_neighbours.h"

namespace tolvane {

namespace {

// The contact directory is not built (services/not_built_areas says so in the log): home shows no saved
// names, and its contact actions do nothing. Its faxes are the fax service's; the calendar's reminders run.
class NotBuiltHomeNeighbours final : public HomeNeighbours {
 public:
  QCoro::Task<BaseResponseModel<QList<FaxConversation>>> faxConversations(int limit, int page) override {
    co_return co_await FaxService::instance().getConversations(limit, page);
  }
  QCoro::Task<> ensureDirectoryLoaded() override { co_return; }
  // Starts the reminders that fill their seam; whatever else fills it (a stand-in) is left alone.
  QCoro::Task<> startCalendarReminders() override {
    if (auto* reminders = dynamic_cast<CalendarReminderService*>(Registry::instance().find<CalendarReminders>()))
      co_await reminders->start();
  }
  bool hasCachedContact(const QString&) const override { return false; }
  QString cachedDisplayName(const QString&) const override { return {}; }
  void sendText(const QString&) override {}
  void saveContact(const QString&, const QString&) override {}
};

// There is no Firebase SDK on the desktop: no session was opened, so there is none to close.
class DesktopFirebaseSession final : public FirebaseAuthSession {
 public:
  QCoro::Task<> signOut() override { co_return; }
};

class FacilityTrayCanceller final : public TrayNotificationCanceller {
 public:
  void cancel(qint64 notificationId) override {
    [[maybe_unused]] auto cancelling = LocalNotificationFacility::current().cancel(notificationId);
  }
};

}  // namespace

void installLeafSeams() {
  Registry& registry = Registry::instance();
  registry.put<HomeNeighbours>(new NotBuiltHomeNeighbours, {}, RegistryScope::Process);
  registry.put<FirebaseAuthSession>(new DesktopFirebaseSession, {}, RegistryScope::Process);
  registry.put<TrayNotificationCanceller>(new FacilityTrayCanceller, {}, RegistryScope::Process);
  installFaxSeams();
}

}  // namespace tolvane

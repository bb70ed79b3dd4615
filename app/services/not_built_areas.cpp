#include "services/not_built_areas.h"

#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "services/calendar/calendar_reminder_service.h"
#include "services/notifications/notification_ports.h"

namespace tolvane {
namespace {

void sayNotBuilt(const QString& area, const QString& consequence) {
  logInfo(QStringLiteral("[Program] ") + area + QStringLiteral(" is not built yet: ") + consequence);
}

class NotBuiltNotificationFax final : public NotificationFax {
 public:
  bool isRegistered() const override { return false; }
  void consumePendingOpen() override {}
};

}  // namespace

void installNotBuiltAreas() {
  Registry& registry = Registry::instance();
  registry.put<NotificationFax>(new NotBuiltNotificationFax, {}, RegistryScope::Process);
  sayNotBuilt(QStringLiteral("Fax"), QStringLiteral("a fax toast opens no fax screen"));
  // The reminders are built: the one service puts itself into its seam.
  CalendarReminderService::instance();
}

}  // namespace tolvane

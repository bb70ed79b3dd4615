#include "services/not_built_areas.h"

#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "services/calendar/calendar_reminder_service.h"
#include "services/notifications/notification_ports.h"
#include "services/session_neighbours.h"
#include "services/sip/call_contacts.h"

namespace tolvane {
namespace {

void sayNotBuilt(const QString& area, const QString& consequence) {
  logInfo(QStringLiteral("[Program] ") + area + QStringLiteral(" is not built yet: ") + consequence);
}

class NotBuiltContactDirectory final : public ContactDirectory {
 public:
  void clearDirectory() override {}
  QCoro::Task<> clearPersistedOrganization(qint64) override { co_return; }
  void invalidateMemoryCache() override {}
  QCoro::Task<> ensureDirectoryLoaded(bool) override { co_return; }
};

class NotBuiltCallContacts final : public CallContacts {
 public:
  QCoro::Task<> hydrateFromStorage() override { co_return; }
  QCoro::Task<std::optional<QString>> resolveDisplayNameAsync(QString, std::optional<QString>) override {
    co_return std::nullopt;
  }
  std::optional<QString> cachedDisplayName(const QString&) override { return std::nullopt; }
};

class NotBuiltNotificationContacts final : public NotificationContacts {
 public:
  std::optional<QString> cachedDisplayName(const QString&) override { return std::nullopt; }
  QCoro::Task<NotificationData> enrich(NotificationData payload) override { co_return payload; }
};

}  // namespace

void installNotBuiltAreas() {
  Registry& registry = Registry::instance();
  registry.put<ContactDirectory>(new NotBuiltContactDirectory, {}, RegistryScope::Process);
  registry.put<CallContacts>(new NotBuiltCallContacts, {}, RegistryScope::Process);
  registry.put<NotificationContacts>(new NotBuiltNotificationContacts, {}, RegistryScope::Process);
  sayNotBuilt(QStringLiteral("The contact directory"),
              QStringLiteral("calls, toasts and lists show numbers and the names the network gives"));
  // The reminders are built: the one service puts itself into its seam.
  CalendarReminderService::instance();
}

}  // namespace tolvane

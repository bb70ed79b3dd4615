/*
 * Connects the contact directory to the parts of the program that reach it through interfaces.
 * Three small adapters without state pass each call on to ContactsService or, for enrich, to
 * NotificationContactEnricher. installContactDirectory puts one of each into the registry and has
 * to run before a lookup through these seams can find them.
 */
#include "services/contacts/contact_seams.h"

#include "core/registry.h"
#include "services/contacts/contacts_service.h"
#include "services/contacts/notification_contact_enricher.h"
#include "services/notifications/notification_ports.h"
#include "services/session_neighbours.h"
#include "services/sip/call_contacts.h"

namespace tolvane {
namespace {

// Looked up at each call instead of being held, so creating the adapters does not touch
// ContactsService.
ContactsService& directory() { return ContactsService::instance(); }

class DirectoryForSessions final : public ContactDirectory {
 public:
  void clearDirectory() override { directory().clearDirectory(); }
  QCoro::Task<> clearPersistedOrganization(qint64 organizationId) override {
    return directory().clearPersistedOrganization(organizationId);
  }
  void invalidateMemoryCache() override { directory().invalidateMemoryCache(); }
  QCoro::Task<> ensureDirectoryLoaded(bool forceRefresh) override {
    return directory().ensureDirectoryLoaded(forceRefresh);
  }
};

class DirectoryForCalls final : public CallContacts {
 public:
  QCoro::Task<> hydrateFromStorage() override { return directory().hydrateFromStorage(); }
  QCoro::Task<std::optional<QString>> resolveDisplayNameAsync(QString number,
                                                               std::optional<QString> fallback) override {
    return directory().resolveDisplayNameAsync(std::move(number), std::move(fallback));
  }
  std::optional<QString> cachedDisplayName(const QString& number) override {
    // Answers from memory without waiting, where resolveDisplayNameAsync may load the directory
    // first.
    return directory().cachedDisplayName(number);
  }
};

class DirectoryForNotifications final : public NotificationContacts {
 public:
  std::optional<QString> cachedDisplayName(const QString& number) override {
    return directory().cachedDisplayName(number);
  }
  QCoro::Task<NotificationData> enrich(NotificationData payload) override {
    // Enrichment has its own class; the payload is moved into it and comes back as the task's
    // result.
    return NotificationContactEnricher::enrich(std::move(payload));
  }
};

}  // namespace

void installContactDirectory() {
  Registry& registry = Registry::instance();
  registry.put<ContactDirectory>(new DirectoryForSessions, {}, RegistryScope::Process);
  registry.put<CallContacts>(new DirectoryForCalls, {}, RegistryScope::Process);
  registry.put<NotificationContacts>(new DirectoryForNotifications, {}, RegistryScope::Process);
}

}  // namespace tolvane

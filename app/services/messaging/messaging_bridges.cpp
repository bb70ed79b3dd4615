/*
 * Implements the ChatAlerts port by passing each call straight on to ChatNotificationService or,
 * for read receipts, to ChatReadApi. The adapter holds no state of its own, and its factory is
 * handed to the registry with process scope.
 */
#include "services/messaging/messaging_bridges.h"

#include "core/registry.h"
#include "services/messaging/chat_notification_service.h"
#include "services/messaging/chat_push_rules.h"
#include "services/messaging/chat_read_api.h"
#include "services/socket_event_ports.h"

namespace tolvane {
namespace {

class MessagingChatAlerts final : public ChatAlertsRules {
 public:
  bool isCurrentOpenChat(qint64 accountId, qint64 chatId) override {
    return chats().isCurrentOpenChat(accountId, chatId);
  }
  bool isConversationVisible(const QString& tag) override { return chats().isConversationVisible(tag); }
  bool claimIncomingBanner(const QString& id, const QString& scope) override {
    return chats().claimIncomingBanner(id, scope);
  }
  void playCurrentChatSound() override { chats().playCurrentChatSound(); }
  void playOtherChatSound() override { chats().playOtherChatSound(); }
  void scheduleRead(const QString& type, const QString& id) override { ChatReadApi::schedule(type, id); }

 private:
  // Looked up anew on each call, so the adapter keeps no pointer to the service and creating the
  // adapter does not touch it.
  static ChatNotificationService& chats() { return ChatNotificationService::instance(); }
};

}  // namespace

void installMessagingBridges() {
  Registry& registry = Registry::instance();
  if (!registry.isRegistered<ChatAlerts>())
    registry.lazyPut<ChatAlerts>([] { return new MessagingChatAlerts; }, {}, RegistryScope::Process);
}

}  // namespace tolvane

/*
 * Forwards home's requests to the dialer controller, which is looked up in the registry on each
 * use, so the port holds no pointer that could dangle once an account's controller goes. Read
 * marks reach only a controller that is already built. Chats and contact pages open through helper
 * functions and need no controller.
 */
#include "presentation/screens/dialer/dialer_home_port.h"

#include "core/registry.h"
#include "presentation/screens/chat_room/chat_room_page.h"
#include "presentation/screens/dialer/activity_opening.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "services/authentication_service.h"

namespace tolvane {

namespace {

// Read marks and the line only concern a dialer that exists; a call builds it when it has to.
DialerController* builtDialer() {
  // Asking `isCreated` first keeps a mere read mark from building the controller; with none built
  // the mark is dropped.
  Registry& registry = Registry::instance();
  return registry.isCreated<DialerController>() ? registry.find<DialerController>() : nullptr;
}

}  // namespace

bool DialerHomePort::exists() const { return Registry::instance().isRegistered<DialerController>(); }

QString DialerHomePort::selectedLineNumber() const {
  DialerController* dialer = Registry::instance().find<DialerController>();
  if (!dialer || !dialer->selectedDid.value()) return {};
  return dialer->selectedDid.value()->number;
}

void DialerHomePort::dialNumber(const QString& number) {
  // The task is not awaited. The controller takes the number by value, so the caller's string need
  // not outlive this call.
  if (DialerController* dialer = Registry::instance().find<DialerController>()) dialer->dialNumber(number);
}

void DialerHomePort::markSmsConversationAsRead(qint64 id, std::optional<qint64> userId) {
  if (DialerController* dialer = builtDialer()) dialer->recentActivity.markSmsConversationAsRead(id, userId);
}

void DialerHomePort::markTeamChatAsRead(qint64 id, std::optional<qint64> userId) {
  if (DialerController* dialer = builtDialer()) dialer->recentActivity.markTeamChatAsRead(id, userId);
}

void DialerHomePort::openTeamChat(const TeamChatModel& chat, std::optional<qint64> userId) {
  // Without a user id no room opens.
  if (userId) openTeamChatRoom(chat, *userId);
}

void DialerHomePort::openContactProfile(const QString& name, const QString& number) { openContactPage(name, number); }

void DialerHomePort::openContactFromSms(const SmsModel& conversation) {
  const auto& user = AuthService::instance().user();
  markSmsConversationAsRead(conversation.id, user ? std::optional<qint64>(user->id) : std::nullopt);
  openSmsContact(conversation);
}

}  // namespace tolvane

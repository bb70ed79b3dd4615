#include "presentation/program/program_leaf_seams.h"

#include "core/registry.h"
#include "presentation/screens/contacts/contacts_controller.h"
#include "presentation/screens/contacts/contacts_screen.h"
#include "presentation/screens/fax/fax_page.h"
#include "presentation/screens/home/home_controller.h"
#include "presentation/screens/home/home_ports.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "presentation/widgets/contact_form_sheet.h"
#include "services/calendar/calendar_reminder_service.h"
#include "services/contacts/contacts_service.h"
#include "services/fax/fax_service.h"
#include "services/messaging/chat_notification_ports.h"
#include "services/notifications/local_notifications.h"
#include "services/notifications/notification_ports.h"
#include "services/notifications/system_notification_service.h"
#include "services/session_neighbours.h"

namespace tolvane {

namespace {

// Home names callers from the contact directory, lists the fax service's conversations, texts a number on
// its contact's page (else in the line's conversation with it) and saves it through the contacts sheet. The
// calendar's reminders run.
class ProgramHomeNeighbours final : public HomeNeighbours {
 public:
  QCoro::Task<> ensureDirectoryLoaded() override { return ContactsService::instance().ensureDirectoryLoaded(); }
  QCoro::Task<BaseResponseModel<QList<FaxConversation>>> faxConversations(int limit, int page) override {
    co_return co_await FaxService::instance().getConversations(limit, page);
  }
  // Starts the reminders that fill their seam; whatever else fills it (a stand-in) is left alone.
  QCoro::Task<> startCalendarReminders() override {
    if (auto* reminders = dynamic_cast<CalendarReminderService*>(Registry::instance().find<CalendarReminders>()))
      co_await reminders->start();
  }
  bool hasCachedContact(const QString& number) const override {
    return ContactsService::instance().findCachedByPhone(number).has_value();
  }
  QString cachedDisplayName(const QString& number) const override {
    return ContactsService::instance().cachedDisplayName(number).value_or(QString());
  }
  void sendText(const QString& number) override {
    Registry& registry = Registry::instance();
    if (const auto contact = ContactsService::instance().findCachedByPhone(number)) {
      registry.get<ContactsController>().sendMessage(*contact);
      return;
    }
    [[maybe_unused]] auto opening = registry.get<InboxController>().sendSmsToContact(number);
  }
  void saveContact(const QString& number, const QString& prefillName) override {
    ContactFormInput input{.contact = ContactsService::instance().findCachedByPhone(number)};
    if (!input.contact) {
      if (!prefillName.isEmpty()) input.prefilledName = prefillName;
      input.prefilledPhone = number;
    }
    openContactSheet(Registry::instance().get<ContactsController>(), input);
  }
};

// There is no Firebase SDK on the desktop: no session was opened, so there is none to close.
class DesktopFirebaseSession final : public FirebaseAuthSession {
 public:
  QCoro::Task<> signOut() override { co_return; }
};

// The desktop has no rich notification facility: no channels to declare, no buttons whose presses could come
// back, no notification that launched the process, and nothing of its own to cancel.
class DesktopNotificationFacility final : public LocalNotificationFacility {
 public:
  QCoro::Task<> declareChannels(std::vector<NotificationChannel>) override { co_return; }
  void setActionHandler(std::function<void(NotificationAction)>) override {}
  QCoro::Task<std::optional<NotificationAction>> initialAction(bool) override { co_return std::nullopt; }
  QCoro::Task<> cancel(qint64) override { co_return; }
};

// The desktop's conversation toasts are shown under their tray ids; a platform's rich facility may hold
// some too.
class DesktopTrayCanceller final : public TrayNotificationCanceller {
 public:
  void cancel(qint64 notificationId) override {
    SystemNotificationService::instance().close(notificationId);
    [[maybe_unused]] auto cancelling = LocalNotificationFacility::current().cancel(notificationId);
  }
};

}  // namespace

void feedPushedMessagesToLists() {
  static const char key = 0;
  NotificationFeeds::instance().chatMessages.add(&key, [](qint64 account, const QString& type,
                                                          const TeamChatMessage& message) {
    Registry& registry = Registry::instance();
    const bool sms = type == QLatin1String("sms");
    // Only lists that exist: a push builds no controller.
    if (registry.isCreated<HomeController>()) {
      HomeController& home = *registry.find<HomeController>();
      [[maybe_unused]] auto applying = sms ? home.handleIncomingSms(account, message)
                                           : home.handleIncomingTeamChat(account, message);
    }
    if (registry.isCreated<InboxController>()) {
      InboxController& inbox = *registry.find<InboxController>();
      if (sms) {
        [[maybe_unused]] auto applying = inbox.handleIncomingSms(account, message);
      } else {
        inbox.chats().applyIncoming(account, message);
      }
    }
  });
}

void installLeafSeams() {
  feedPushedMessagesToLists();
  Registry& registry = Registry::instance();
  registry.put<HomeNeighbours>(new ProgramHomeNeighbours, {}, RegistryScope::Process);
  registry.put<FirebaseAuthSession>(new DesktopFirebaseSession, {}, RegistryScope::Process);
  registry.put<TrayNotificationCanceller>(new DesktopTrayCanceller, {}, RegistryScope::Process);
  registry.put<LocalNotificationFacility>(new DesktopNotificationFacility, {}, RegistryScope::Process);
  installFaxSeams();
}

}  // namespace tolvane

// The ports of the conversation screens that reach the screens beside and above them: filled here, where the
// program sees every screen, so that no screen includes one that stands above it.

#include "core/registry.h"
#include "presentation/screens/chat_room/chat_room_controller.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/contacts/contacts_controller.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/screens/home/home_controller.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "services/sip/cdr_service.h"
#include "services/sip/sip_service.h"

namespace tolvane {

namespace {

// The controller if its screen has been created, else null. `isCreated` is asked first, so
// updating a list never looks up a screen that does not exist yet.
template <typename T>
T* builtScreen() {
  Registry& registry = Registry::instance();
  return registry.isCreated<T>() ? registry.find<T>() : nullptr;
}

}  // namespace

ChatRoomPorts ChatRoomPorts::program() {
  // Designated initialisers must follow the order in which the struct declares its fields, so a
  // new port goes in at its declared place.
  return {.syncOutgoing =
              [](const TeamChatMessage& message) {
                // The three lists are updated independently: a screen that is not created is
                // skipped and the others still get the message.
                if (auto* inbox = builtScreen<InboxController>()) inbox->chats().applyOutgoingPreview(message);
                if (auto* home = builtScreen<HomeController>()) home->applyOutgoingTeamChatPreview(message);
                if (auto* dialer = builtScreen<DialerController>())
                  dialer->recentActivity.applyIncomingTeamChatPreview(message, true);
              },
          .markReadInLists =
              [](qint64 chatId, qint64 userId) {
                // Both ids are `qint64`, so swapping them would compile; each list takes the chat
                // first and the user second.
                if (auto* inbox = builtScreen<InboxController>()) inbox->chats().markRead(chatId, userId);
                if (auto* home = builtScreen<HomeController>()) home->markTeamChatAsRead(chatId, userId);
                if (auto* dialer = builtScreen<DialerController>())
                  dialer->recentActivity.markTeamChatAsRead(chatId, userId);
              },
          .dialNumber = [](const QString& extension) {
            // Dialling uses `find` without the `isCreated` gate of the list updates, so it does
            // not depend on the dialer screen having been created. With no dialer found, nothing
            // is dialled.
            if (auto* dialer = Registry::instance().find<DialerController>()) {
              // The result is dropped on purpose: the port returns at once and does not wait for
              // the call.
              [[maybe_unused]] auto call = dialer->dialNumber(extension);
            }
          }};
}

ContactDetailsPorts ContactDetailsPorts::program() {
  return {.call =
              [](const QString& number) {
                if (auto* dialer = Registry::instance().find<DialerController>())
                  [[maybe_unused]] auto call = dialer->dialNumber(number);
              },
          .callState = []() -> const Observable<AppCallState>* {
            Registry& r = Registry::instance();
            // Hands out the service's own observable, so the screen can follow later changes. Null
            // means the service is not created yet; `SipService::instance()` is called only after
            // that check, so asking for the state does not itself bring the service up.
            return r.isCreated<SipService>() ? &SipService::instance().callState : nullptr;
          },
          .callRecords = []() -> const Observable<QList<CdrModel>>* {
            Registry& r = Registry::instance();
            return r.isCreated<CdrService>() ? &CdrService::instance().callRecords : nullptr;
          },
          .directoryLines = []() -> QList<DidModel> {
            // An empty list means either no contacts controller or no lines; `hasDirectory` tells
            // the two apart.
            if (auto* contacts = Registry::instance().find<ContactsController>()) return contacts->allDids();
            return {};
          },
          .hasDirectory = [] { return Registry::instance().find<ContactsController>() != nullptr; },
          .addContact = [](QString name, QString phone) -> QCoro::Task<bool> {
            // The strings are taken by value because the coroutine may suspend: they live in its
            // frame, while references could outlast the caller's strings. The lambda captures
            // nothing, so it need not outlive the task either.
            co_return co_await Registry::instance().get<ContactsController>().addContact(name, phone);
          },
          .syncContact =
              [](const ContactModel& contact) {
                if (auto* contacts = Registry::instance().find<ContactsController>())
                  contacts->syncContactFromRemote(contact);
              }};
}

}  // namespace tolvane

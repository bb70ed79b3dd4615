/*
 * Turns an activity row into the page it opens, chosen by the row's type. Calls and voicemails go
 * through `openContactPage` by number, SMS conversations through `openSmsContact`, and chats and
 * faxes to their own openers. A call, chat, message or fax row without its record opens nothing,
 * and neither does a blank number.
 */
#include "presentation/screens/dialer/activity_opening.h"

#include "presentation/screens/chat_room/chat_room_page.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/screens/fax/fax_navigation.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "services/authentication_service.h"
#include "services/contacts/contacts_service.h"

namespace tolvane {

namespace {

std::optional<qint64> signedInUserId() {
  const auto& user = AuthService::instance().user();
  return user ? std::optional<qint64>(user->id) : std::nullopt;
}

}  // namespace

void openContactPage(const QString& name, const QString& number) {
  const QString trimmed = number.trimmed();
  if (trimmed.isEmpty()) return;
  // The lookup uses the trimmed number and reads only the service's cache, so a contact that is
  // not cached opens as unsaved.
  const auto known = ContactsService::instance().findCachedByPhone(trimmed);
  openContactDetails(known.value_or(ContactModel::unsaved(trimmed, name)), false);
}

void openSmsContact(const SmsModel& conversation) {
  const auto& user = AuthService::instance().user();
  const auto contact =
      contactForSmsConversation(conversation, user ? std::optional<qint64>(user->organizationId) : std::nullopt);
  if (contact) openContactDetails(*contact, false);
}

void openActivityItem(DialerController& dialer, const InboxItemModel& row) {
  switch (row.type) {
    case InboxItemType::call: {
      if (!row.cdr) return;
      const QString number = row.cdr->phoneNumber.value_or(QString()).trimmed();
      if (number.isEmpty()) return;
      // `directoryName` may be unset or find nothing; in both cases, and for a blank name, the
      // number serves as the name.
      const auto name = dialer.directoryName ? dialer.directoryName(number) : std::nullopt;
      openContactPage(name && !name->trimmed().isEmpty() ? *name : number, number);
      return;
    }
    case InboxItemType::voicemail: openContactPage(dialer.displayNameForActivity(row), row.phoneNumber()); return;
    case InboxItemType::chat:
      // Without a signed-in user the chat is neither marked read nor opened, because the room
      // needs a user id.
      if (const auto userId = signedInUserId(); row.chat && userId) {
        dialer.recentActivity.markTeamChatAsRead(row.chat->id, userId);
        openTeamChatRoom(*row.chat, *userId);
      }
      return;
    case InboxItemType::message:
      if (row.message) {
        // Unlike the chat case, a missing user does not stop this one: the read mark takes an
        // empty user id, and `openSmsContact` passes on an empty organization id.
        dialer.recentActivity.markSmsConversationAsRead(row.message->id, signedInUserId());
        openSmsContact(*row.message);
      }
      return;
    case InboxItemType::fax:
      // The read mark reaches the dialer's own list through its fax read listener.
      if (row.fax) FaxNavigation::openFromActivity(*row.fax, dialer.displayNameForActivity(row), row.phoneNumber());
      return;
  }
}

}  // namespace tolvane

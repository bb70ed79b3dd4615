/*
 * Takes a typed number to an open conversation page in up to three steps: start checks the line
 * and the block, findOrCreateContact supplies the contact, and openOrCreateConversation finds or
 * makes the chat. It holds no state but the reference to its owner, whose lists it reads and
 * refreshes. Failures end in a toast, while a conversation reply that comes after an account
 * change is dropped silently.
 */
#include "presentation/screens/inbox/inbox_number_composer.h"

#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "models/contact_phone_utils.h"
#include "models/role_permissions.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "services/contacts/contacts_service.h"
#include "services/messaging/sms_service.h"

#include <QPointer>

namespace tolvane {

// The owner is still being constructed here, as this is one of its members, so just the reference
// is taken and nothing is read from it.
InboxNumberComposer::InboxNumberComposer(InboxController& owner) : owner_(owner) {}

bool InboxNumberComposer::isBlocked() const {
  if (!userHasPermission(QStringLiteral("sms.send"))) return true;
  const auto& eligibility = owner_.senderEligibility();
  // Eligibility that is not known yet, or whose check failed, does not block: with sms.send
  // granted and no result the answer is false.
  return eligibility && !eligibility->eligible;
}

std::optional<QString> InboxNumberComposer::blockedReason() const {
  if (!userHasPermission(QStringLiteral("sms.send"))) return translate(QStringLiteral("You don't have permission to send SMS"));
  const auto& eligibility = owner_.senderEligibility();
  return eligibility ? eligibility->blockingReason() : std::nullopt;
}

QCoro::Task<> InboxNumberComposer::start(QString number, std::optional<ContactModel> contact) {
  auto& toast = ToastPresenter::current();
  // A copy, used to the end of the flow: choosing another line during a wait does not move this
  // text to it.
  const auto line = owner_.selectedDid();
  if (!line) {
    toast.error(translate(QStringLiteral("Please select a phone line first")));
    co_return;
  }
  if (isBlocked()) {
    toast.error(translate(QStringLiteral("SMS sending unavailable")), blockedReason().value_or(QString()));
    co_return;
  }
  const QString normalised = formattedPhoneNumber(number);
  // A contact passed in for another number is dropped, and the typed number is looked up among the
  // loaded contacts before one is created.
  if (contact && !phoneNumberMatches(contact->phoneNumber, normalised)) contact.reset();
  if (!contact) contact = ContactPhoneUtils::findByPhone(owner_.contacts(), normalised);
  QPointer<InboxNumberComposer> self(this);
  if (!contact) {
    auto finding = findOrCreateContact(normalised, *line);
    contact = co_await std::move(finding);
    if (!self) co_return;
  }
  if (!contact) {
    toast.error(translate(QStringLiteral("Failed to find or create contact")));
    co_return;
  }
  co_await openOrCreateConversation(*contact, *line);
}

QCoro::Task<std::optional<ContactModel>> InboxNumberComposer::findOrCreateContact(QString number, DidModel line) {
  if (auto known = ContactPhoneUtils::findByPhone(owner_.contacts(), number)) co_return known;
  const auto user = owner_.currentUserId();
  if (!user) co_return std::nullopt;
  QPointer<InboxNumberComposer> self(this);
  try {
    auto creating = SmsService::instance().createContact(line.id, number, number, *user);
    auto created = co_await std::move(creating);
    // The pointer is tested before owner_ is read. After an account change the contact is returned
    // without being added to the directory.
    if (!self || !created || owner_.currentUserId() != user) co_return created;
    // Not awaited: the flow goes on with the created contact while the list reloads.
    owner_.fetchContacts();
    // The directory names the new conversation's row (and the calls and toasts of the number) at once.
    ContactsService::instance().upsertInDirectory(*created);
    co_return created;
  } catch (const std::exception& e) {
    // The error goes to the log; the empty result makes start show its toast.
    logWarning("[Inbox] Failed to create contact", {.error = describeException(e)});
    co_return std::nullopt;
  }
}

QCoro::Task<> InboxNumberComposer::openOrCreateConversation(ContactModel contact, DidModel line) {
  const auto account = owner_.currentUserId();
  QPointer<InboxNumberComposer> self(this);
  try {
    // Covers the loaded pages alone. A conversation further down is not found here and is fetched
    // through createOrGetChat instead.
    if (auto found = ContactPhoneUtils::findSmsByPhone(owner_.conversations().value_or(QList<SmsModel>{}),
                                                       contact.phoneNumber)) {
      owner_.markSmsConversationAsRead(found->id);
      if (owner_.openContact) owner_.openContact(contact, true);
      co_return;
    }
    auto creating = SmsService::instance().createOrGetChat(contact.id, line.id);
    const auto chatId = co_await std::move(creating);
    if (!self || owner_.currentUserId() != account) co_return;
    if (!chatId) {
      ToastPresenter::current().error(translate(QStringLiteral("Failed to create conversation")));
      co_return;
    }
    owner_.markSmsConversationAsRead(*chatId);
    // Brings the new conversation into the list. It is not awaited, so the contact's page opens
    // without waiting for the reload.
    owner_.refreshConversations();
    if (owner_.openContact) owner_.openContact(contact, true);
  } catch (const std::exception& e) {
    ToastPresenter::current().error(translate(QStringLiteral("Failed to create conversation")), describeException(e));
  }
}

}  // namespace tolvane

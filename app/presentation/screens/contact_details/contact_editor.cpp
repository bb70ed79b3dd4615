/*
 * Writes the contact sheet's name and number back, by one of two paths. An unsaved number goes
 * through the page's ports to the contacts list; a saved contact is checked, completed with its
 * line and owner by savedRecord() and sent to the contacts service. Both raise `isSavingContact`
 * around their waits, look at a guarded pointer before touching members again, and put the
 * resulting record into the page's contact, which the rest of the page watches.
 */
#include "presentation/screens/contact_details/contact_editor.h"

#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "models/contact_phone_utils.h"
#include "presentation/extensions/translated_text.h"
#include "services/contacts/contacts_service.h"

#include <QPointer>

#include <exception>

namespace tolvane {

ContactEditor::ContactEditor(const ContactPageContext& page, QObject* parent) : QObject(parent), page_(page) {}

// The right needed depends on the contact shown, so the answer can change when an unsaved number
// becomes a contact.
bool ContactEditor::canEditContact() const {
  return page_.hasPermission(page_.isSavedContact() ? "contact.update" : "contact.create");
}

QCoro::Task<bool> ContactEditor::saveContact(QString name, QString phone) {
  const ContactDetailsPorts& ports = page_.ports;
  // Without a contacts list there is nothing to save through: the answer is false, with no message
  // from here.
  if (!ports.hasDirectory || !ports.hasDirectory() || !ports.addContact) co_return false;
  // Taken before the wait, since the page's contact may have changed by the time it is needed.
  const QString previousNumber = page_.contact.value().phoneNumber;
  QPointer<ContactEditor> self(this);
  isSavingContact.set(true);
  bool saved = false;
  try {
    saved = co_await ports.addContact(name, phone);
  } catch (...) {
    // The flag is lowered before the exception goes on to the caller; otherwise the sheet would
    // keep showing a save in progress.
    if (self) self->isSavingContact.set(false);
    throw;
  }
  // The page is gone but the contacts list has answered, so its result is still passed on.
  if (!self) co_return saved;
  if (saved) {
    const ContactsService& directory = ContactsService::instance();
    // The number as typed is tried first, then the one the page showed before. If neither is
    // cached, the contact shown stays as it is though the save succeeded.
    auto record = directory.findCachedByPhone(phone);
    if (!record) record = directory.findCachedByPhone(previousNumber);
    // The sidebar follows the contact and reloads its notes for the saved record.
    if (record) page_.contact.set(*record);
  }
  isSavingContact.set(false);
  co_return saved;
}

QCoro::Task<bool> ContactEditor::updateContact(QString name, QString phone) {
  if (!page_.isSavedContact()) co_return co_await saveContact(name, phone);
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    ToastPresenter::current().error(textOf("Please enter name"));
    co_return false;
  }
  // What is sent later is the number returned by this check, not the typed text. Both refusals
  // come before the flag is raised, so they leave nothing to undo.
  const PhoneValidation checked = ContactPhoneUtils::validateForSave(phone);
  if (!checked.number) {
    ToastPresenter::current().error(checked.error == ContactPhoneValidationError::empty
                                        ? textOf("Please enter a phone number")
                                        : textOf("Please enter a valid phone number"));
    co_return false;
  }
  const QString number = *checked.number;
  QPointer<ContactEditor> self(this);
  isSavingContact.set(true);
  std::optional<ContactModel> updated;
  // Stays null unless an exception is caught; isNull() below tells the two apart, so even an empty
  // description counts as a failure.
  QString failure;
  try {
    // The update rewrites the contact's line and owner too: they are sent as the server holds them, never
    // guessed. A contact whose record cannot be found is not sent at all.
    const std::optional<ContactModel> record = co_await savedRecord();
    if (!self) co_return false;
    if (record)
      updated = co_await ContactsService::instance().updateContact(record->id, record->didId, trimmed, number,
                                                                   record->userId);
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!self) co_return false;
  isSavingContact.set(false);
  if (!failure.isNull()) {
    ToastPresenter::current().error(failure);
    co_return false;
  }
  // Empty when no record was found to save over or when the service returned no contact; both end
  // in the same message.
  if (!updated) {
    ToastPresenter::current().error(textOf("Failed to update contact"));
    co_return false;
  }
  ToastPresenter::current().success(textOf("Contact updated successfully"));
  page_.contact.set(*updated);
  if (page_.ports.syncContact) page_.ports.syncContact(*updated);
  co_return true;
}

QCoro::Task<std::optional<ContactModel>> ContactEditor::savedRecord() {
  const ContactModel shown = page_.contact.value();
  const auto complete = [](const ContactModel& c) { return c.didId >= 0 && c.userId >= 0; };
  if (complete(shown)) co_return shown;
  ContactsService& directory = ContactsService::instance();
  const auto byId = [&]() -> std::optional<ContactModel> {
    for (const ContactModel& c : directory.directory())
      if (c.id == shown.id) return c;
    return std::nullopt;
  };
  // The directory in memory is tried first, and loading is awaited only when the contact is not in
  // it. The lookup returns a copy, so the result does not point into a list that may be reloaded.
  auto found = byId();
  if (!found) {
    co_await directory.ensureDirectoryLoaded();
    found = byId();
  }
  if (found) co_return found;
  logWarning(QStringLiteral("[ContactDetails] Contact %1 is not in the directory; not updated").arg(shown.id));
  co_return std::nullopt;
}

}  // namespace tolvane

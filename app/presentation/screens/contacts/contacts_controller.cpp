/*
 * Loads contacts in pages, merges them into the observable rows and saves what the contact form
 * enters. Page requests all run through loadContactsPage, which remembers listGeneration_ before
 * its await and drops the answer if the number has moved on since. Saves pass the input checks,
 * then savedContact, then syncContactFromRemote, which updates the inbox and the rows. Coroutines
 * that touch members after an await hold a QPointer to the controller, as it may be destroyed
 * meanwhile.
 */
#include "presentation/screens/contacts/contacts_controller.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "presentation/extensions/failure_reports.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/routes.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "models/contact_phone_utils.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "presentation/screens/nav/nav_controller.h"
#include "services/contacts/contacts_service.h"

#include <QPointer>
#include <QSet>
#include <QVariantMap>

namespace tolvane {
namespace {

// The contact form's name, trimmed; none (after saying so) when it is empty.
std::optional<QString> enteredName(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    toastError(textOf("Please enter name"));
    return std::nullopt;
  }
  return trimmed;
}

// Awaits a contact's create or update while the form shows it saving. Its failure (the backend's text, else
// the failure's own) or an answer without the contact is shown (`emptyKey`); the saved contact, or none.
QCoro::Task<std::optional<ContactModel>> savedContact(QPointer<ContactsController> self,
                                                      QCoro::Task<std::optional<ContactModel>> saving,
                                                      const char* emptyKey) {
  // The outcome is carried out of the try block in these two variables, so that the saving flag is
  // cleared in one place for success and failure alike.
  std::optional<ContactModel> saved;
  QString failure;
  try {
    saved = co_await std::move(saving);
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (self) self->saving.set(false);
  // At most one toast appears: a described failure returns here, and only an answer without a
  // contact reaches the fallback text.
  if (!failure.isNull()) {
    toastError(failure);
    co_return std::nullopt;
  }
  if (!saved) toastError(textOf(emptyKey));
  co_return saved;
}

}  // namespace

ContactsPorts ContactsPorts::program() {
  return {
      .dial =
          [](const ContactModel& contact) {
            // Without a registered dialer the action does nothing. Dropping the returned task does
            // not stop the call, since a QCoro task runs on without its handle.
            if (auto* dialer = Registry::instance().find<DialerController>())
              [[maybe_unused]] auto call = dialer->dialNumber(contact.phoneNumber);
          },
      .open =
          [](const ContactModel& contact, bool focusComposer) { openContactDetails(contact, focusComposer); },
      .toggleDrawer =
          [] {
            if (auto* nav = Registry::instance().find<NavController>()) nav->toggleDrawer();
          },
      .afterCreate =
          [] {
            if (auto* dialer = Registry::instance().find<DialerController>())
              [[maybe_unused]] auto load = dialer->recentContacts.load();
          },
  };
}

// The search text is taken literally, without trimming or stripping separators: "5550100" does not
// find a number stored as "555-0100".
bool contactMatchesSearch(const ContactModel& contact, const QString& searchText) {
  const QString q = searchText.toLower();
  if (q.isEmpty()) return true;
  return contact.name.toLower().contains(q) || contact.phoneNumber.toLower().contains(q) ||
         contact.email.toLower().contains(q) || contact.phoneNumber.contains(searchText);
}

ContactsController::ContactsController(const Observable<std::optional<UserModel>>& user, ContactsPorts ports,
                                       QObject* parent)
    : QObject(parent), user_(user), ports_(std::move(ports)) {}

ContactsController::~ContactsController() = default;

// The order matters beyond display: addContact files a new contact under the first entry. Without
// a user the list is empty, which addContact refuses.
QList<DidModel> ContactsController::allDids() const {
  const auto& user = user_.value();
  if (!user) return {};
  QList<DidModel> dids = user->dids;
  for (const CallQueuesModel& queue : user->callQueues) dids += queue.dids;
  if (user->organization) dids += user->organization->organizationDids;
  return dids;
}

QCoro::Task<> ContactsController::getContacts(int page) { co_await loadContactsPage(page, false); }

QCoro::Task<> ContactsController::loadMore() {
  // The screen may ask many times while scrolling near the end; the loading flag, raised before
  // the request is awaited, lets only the first through.
  if (!nextPage_ || loadingPage.value()) co_return;
  co_await loadContactsPage(*nextPage_, false);
}

void ContactsController::forgetRows() {
  // The generation and the next page change before the rows do, so whoever reacts to the empty
  // rows cannot continue the old list.
  ++listGeneration_;
  nextPage_.reset();
  rows.set(std::nullopt);
}

void ContactsController::restartPaging() {
  forgetRows();
  [[maybe_unused]] auto first = loadContactsPage(1, false);
}

QCoro::Task<> ContactsController::softRefreshContacts() {
  // The first page is already on its way (the tab's first showing asks for it and refreshes it at once).
  if (!rows.value() && loadingPage.value()) co_return;
  if (!rows.value() || rows.value()->isEmpty()) {
    restartPaging();
    co_return;
  }
  // The generation is left alone until the answer arrives, so the present rows stay valid and a
  // failed refresh costs nothing.
  co_await loadContactsPage(1, true);
}

// With `replace` the page becomes the whole list; without it, only its unseen numbers are
// appended. A failure leaves rows and nextPage_ as they were, so the same page can be asked for
// again.
QCoro::Task<> ContactsController::loadContactsPage(int page, bool replace) {
  QPointer<ContactsController> self(this);
  const quint64 generation = listGeneration_;
  ++pagesInFlight_;
  loadingPage.set(true);
  std::optional<BaseResponseModel<QList<ContactModel>>> reply;
  QString failure;
  try {
    reply = co_await ContactsService::instance().getContacts(page);
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!self) co_return;
  // Counted down even for an answer that is dropped below. If page 3 is under way when a restart
  // asks for page 1, the count is 2; page 3's arrival makes it 1 and the loading flag stays up.
  --pagesInFlight_;
  loadingPage.set(pagesInFlight_ > 0);
  // Another list (a restart, or a refresh that already replaced the rows) has taken this one's place.
  if (generation != listGeneration_) co_return;
  if (!reply) {
    logError(QStringLiteral("[Contacts] page %1 failed").arg(page), {.error = failure, .showStack = false});
    toastError(failure);
    co_return;
  }
  QList<ContactModel> contacts = ContactPhoneUtils::dedupeContacts(reply->data.value_or(QList<ContactModel>()));
  // Read after the await, so an append keeps a contact that was synced into the rows while the
  // page was on its way.
  const QList<ContactModel> current = rows.value().value_or(QList<ContactModel>());
  if (!replace) {
    QSet<QString> shown;
    for (const ContactModel& row : current) shown.insert(normalizedPhoneDigits(row.phoneNumber));
    contacts.removeIf([&shown](const ContactModel& c) {
      const QString key = normalizedPhoneDigits(c.phoneNumber);
      if (shown.contains(key)) return true;
      shown.insert(key);
      return false;
    });
  }
  // A page that held only numbers shown already ends the paging: its successors would be asked for forever.
  const bool more = !contacts.isEmpty() && reply->meta && reply->meta->currentPage < reply->meta->lastPage;
  // On page 2 of 3 this gives 3, on page 3 of 3 none. After a replacing refresh it goes back to 2
  // however many pages were shown, because the rows then hold page 1 only.
  nextPage_ = more ? std::optional<int>(reply->meta->currentPage + 1) : std::nullopt;
  if (replace) {
    // Raised so that pages still under way for the replaced list are dropped instead of being
    // appended to the new one.
    ++listGeneration_;
    rows.set(contacts);
  } else {
    rows.set(current + contacts);
  }
}

// Gives back the number as the validation returns it, which may differ from the typed text;
// callers must use this result for look-ups and saving.
std::optional<QString> ContactsController::checkedPhone(const QString& phone) const {
  const PhoneValidation checked = ContactPhoneUtils::validateForSave(phone);
  if (checked.number) return checked.number;
  toastError(checked.error == ContactPhoneValidationError::empty ? textOf("Please enter a phone number")
                                                                 : textOf("Please enter a valid phone number"));
  return std::nullopt;
}

// The strings are taken by value because the coroutine outlives the caller's expression. The
// checks run from line to name to number to duplicate, and the first refusal ends the call with a
// single toast.
QCoro::Task<bool> ContactsController::addContact(QString name, QString phone) {
  const QList<DidModel> dids = allDids();
  if (dids.isEmpty()) {
    toastError(textOf("Please select a phone line first"));
    co_return false;
  }
  const std::optional<QString> trimmed = enteredName(name);
  if (!trimmed) co_return false;
  const auto number = checkedPhone(phone);
  if (!number) co_return false;
  // Only the rows loaded so far: a number on a later page goes to the backend, which has the last word.
  if (ContactPhoneUtils::findByPhone(rows.value().value_or(QList<ContactModel>()), *number)) {
    toastError(textOf("A contact with this phone number already exists"));
    co_return false;
  }
  const qint64 userId = user_.value() ? user_.value()->id : -1;
  QPointer<ContactsController> self(this);
  // Must come before the request is created: QCoro tasks start at once, and savedContact clears
  // the flag when the request ends.
  saving.set(true);
  QCoro::Task<std::optional<ContactModel>> creating = savedContact(
      self, ContactsService::instance().createContact(dids.first().id, *trimmed, *number, userId), "Failed to add contact");
  const std::optional<ContactModel> created = co_await std::move(creating);
  if (!created) co_return false;
  ToastPresenter::current().success(textOf("Contact added successfully"));
  // The backend has stored the contact by now, so the answer is true even when no controller is
  // left to show it.
  if (!self) co_return true;
  self->syncContactFromRemote(*created);
  if (self->ports_.afterCreate) self->ports_.afterCreate();
  co_return true;
}

// Keeps the contact's own line and user instead of choosing the first line. Rows are not searched
// for the number, as an unchanged number would match the contact itself.
QCoro::Task<bool> ContactsController::updateContact(ContactModel contact, QString name, QString phone) {
  const std::optional<QString> trimmed = enteredName(name);
  if (!trimmed) co_return false;
  const auto number = checkedPhone(phone);
  if (!number) co_return false;
  QPointer<ContactsController> self(this);
  saving.set(true);
  QCoro::Task<std::optional<ContactModel>> updating = savedContact(
      self, ContactsService::instance().updateContact(contact.id, contact.didId, *trimmed, *number, contact.userId),
      "Failed to update contact");
  const std::optional<ContactModel> updated = co_await std::move(updating);
  if (!updated) co_return false;
  ToastPresenter::current().success(textOf("Contact updated successfully"));
  if (self) self->syncContactFromRemote(*updated);
  co_return true;
}

void ContactsController::syncContactFromRemote(const ContactModel& contact) {
  // The messages tab keeps its own contacts for new texts.
  if (Registry::instance().isCreated<InboxController>())
    Registry::instance().get<InboxController>().syncContactFromRemote(contact);
  // A lone row would pass for the complete list with no next page, so an empty or unloaded list is
  // fetched again from page 1.
  if (!rows.value() || rows.value()->isEmpty()) {
    restartPaging();
    return;
  }
  rows.set(ContactPhoneUtils::withContact(*rows.value(), contact));
}

void ContactsController::dial(const ContactModel& contact) {
  // Each port may be left unset, and calling an empty std::function throws, hence the test here
  // and in the actions below.
  if (ports_.dial) ports_.dial(contact);
}

void ContactsController::sendMessage(const ContactModel& contact) {
  if (ports_.open) ports_.open(contact, true);
}

void ContactsController::openContact(const ContactModel& contact) {
  if (ports_.open) ports_.open(contact, false);
}

void ContactsController::openDrawer() {
  if (ports_.toggleDrawer) ports_.toggleDrawer();
}

}  // namespace tolvane

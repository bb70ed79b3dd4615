/*
 * Loads the contact directory and publishes its newest entries. `load` awaits the replaceable
 * `directory` function, sorts and cuts the result, then sets `contacts`; `isLoading` doubles as
 * the guard against a second run.
 */
#include "presentation/screens/dialer/recent_contacts.h"

#include "presentation/screens/dialer/recent_activity_order.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace tolvane {

namespace {

// The default for `directory`, so that `load` can call it without checking whether one was set.
QCoro::Task<QList<ContactModel>> noDirectory() { co_return QList<ContactModel>{}; }

qint64 addedMicros(const ContactModel& contact) {
  return sortMicrosOf(contact.createdAt ? contact.createdAt : contact.updatedAt);
}

}  // namespace

QList<ContactModel> newestContacts(QList<ContactModel> directory, int count) {
  // Stable, so contacts added at the same instant keep the directory's order.
  std::stable_sort(directory.begin(), directory.end(),
                   [](const ContactModel& a, const ContactModel& b) { return addedMicros(a) > addedMicros(b); });
  return directory.mid(0, count);
}

RecentContacts::RecentContacts(const Observable<std::optional<UserModel>>& user, QObject* parent)
    : QObject(parent), directory(noDirectory), user_(user) {}

QCoro::Task<> RecentContacts::load() {
  if (!user_.value()) {
    contacts.set({});
    co_return;
  }
  if (isLoading.value()) co_return;
  isLoading.set(true);
  // The object can be destroyed while the directory is awaited, so no member may be touched after
  // the wait until `self` is checked.
  QPointer<RecentContacts> self(this);
  QList<ContactModel> newest;
  try {
    newest = newestContacts(co_await directory(), kCount);
  } catch (const std::exception&) {
    // The chips simply stay empty; the directory's own screens report its failures.
  }
  if (!self) co_return;
  // Set before `isLoading` drops, so whoever reacts to the end of the load already finds the new
  // list.
  contacts.set(newest);
  isLoading.set(false);
}

}  // namespace tolvane

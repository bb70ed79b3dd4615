#pragma once

// What every part of one contact's page shares: the signed-in user, the contact shown, the page's ports and
// the ticket raised whenever another contact is shown. Each part's load or send checks, after each wait,
// that the contact it started for is still the one shown, so nothing of a previous contact lands on (or is
// sent from) the next contact's page.

#include "core/clock.h"
#include "core/observable.h"
#include "models/contact_model.h"
#include "models/role_permissions.h"
#include "models/user_model.h"
#include "presentation/screens/contact_details/contact_details_ports.h"

#include <optional>

namespace tolvane {

class ContactPageContext {
 public:
  ContactPageContext(const Observable<std::optional<UserModel>>& user, Observable<ContactModel>& contact,
                     const ContactDetailsPorts& ports)
      : user(user), contact(contact), ports(ports) {}
  ContactPageContext(const ContactPageContext&) = delete;
  ContactPageContext& operator=(const ContactPageContext&) = delete;

  const Observable<std::optional<UserModel>>& user;
  Observable<ContactModel>& contact;
  const ContactDetailsPorts& ports;

  // The signed-in user's id: the account whose conversation the page shows.
  std::optional<qint64> accountUserId() const {
    const auto& u = user.value();
    return u ? std::optional<qint64>(u->id) : std::nullopt;
  }
  bool hasPermission(const char* name) const {
    return accountHasPermission(user.value() ? &*user.value() : nullptr, QString::fromLatin1(name));
  }
  bool isSavedContact() const { return contact.value().id >= 1; }
  bool hasNumber() const { return !contact.value().phoneNumber.trimmed().isEmpty(); }

  // The ticket of the contact shown now; another contact raises it.
  quint64 ticket() const { return generation_.current(); }
  void showAnother() { generation_.next(); }
  bool stillShowing(quint64 ticket) const { return !closed_ && generation_.isCurrent(ticket); }
  // The page is going: nothing that comes back afterwards is shown.
  void close() { closed_ = true; }
  bool closed() const { return closed_; }

 private:
  Generation generation_;
  bool closed_ = false;
};

}  // namespace tolvane

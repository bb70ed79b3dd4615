#pragma once

// The contacts tab's controller: the organisation's contacts page by page (a number shown on an earlier
// page is not shown again), the search text the rows are narrowed by, the soft refresh that swaps in the
// first page only when it arrives, and adding and editing contacts for the form sheet. It lives while the
// active account stays the same.

#include "core/observable.h"
#include "models/contact_model.h"
#include "models/did_model.h"
#include "models/user_model.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace tolvane {

// Where the controller's row actions lead outside the contacts area; `program()` is the running program's.
struct ContactsPorts {
  std::function<void(const ContactModel&)> dial;
  // Opens the contact's page, with its text composer focused when asked.
  std::function<void(const ContactModel&, bool focusComposer)> open;
  std::function<void()> toggleDrawer;
  // A contact was created: the dialer's recent contacts show the newest.
  std::function<void()> afterCreate;
  static ContactsPorts program();
};

class ContactsController : public QObject {
  Q_OBJECT
 public:
  explicit ContactsController(const Observable<std::optional<UserModel>>& user,
                              ContactsPorts ports = ContactsPorts::program(), QObject* parent = nullptr);
  ~ContactsController() override;

  // None until the first page arrived.
  Observable<std::optional<QList<ContactModel>>> rows;
  Observable<bool> loadingPage{false};
  Observable<QString> searchText{QString()};
  Observable<bool> saving{false};

  bool hasMorePages() const { return nextPage_.has_value(); }
  // The user's own numbers, then those of the user's call queues, then the organisation's; duplicates kept.
  QList<DidModel> allDids() const;

  // The list's page request: page 1 when the list is first shown, the next page near its end.
  QCoro::Task<> getContacts(int page);
  // The next page, when there is one and none is on its way.
  QCoro::Task<> loadMore();
  // An empty list starts paging again; a filled one stays on screen until page 1 replaces it.
  QCoro::Task<> softRefreshContacts();
  // Drops every row and asks for page 1 again.
  void restartPaging();
  // Drops every row; page 1 is asked for when the list is next shown.
  void forgetRows();

  // Each answers whether the contact was saved; every refusal and failure is shown as a toast.
  QCoro::Task<bool> addContact(QString name, QString phone);
  QCoro::Task<bool> updateContact(ContactModel contact, QString name, QString phone);
  // Puts the saved contact in place of its row (same id, else same number), else at the top.
  void syncContactFromRemote(const ContactModel& contact);

  void dial(const ContactModel& contact);
  void sendMessage(const ContactModel& contact);
  void openContact(const ContactModel& contact);
  void openDrawer();

 private:
  QCoro::Task<> loadContactsPage(int page, bool replace);
  std::optional<QString> checkedPhone(const QString& phone) const;

  const Observable<std::optional<UserModel>>& user_;
  ContactsPorts ports_;
  std::optional<int> nextPage_;
  // Raised whenever the rows are replaced as a whole: a page asked for before that belongs to another list.
  quint64 listGeneration_ = 0;
  int pagesInFlight_ = 0;
};

// Whether a row matches the search text: its name, number or e-mail holds it, case ignored.
bool contactMatchesSearch(const ContactModel& contact, const QString& searchText);

}  // namespace tolvane

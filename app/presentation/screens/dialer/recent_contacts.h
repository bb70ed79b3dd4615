#pragma once

// The dialer's recent contacts: the newest entries of the contact directory, replaced whole on every load.

#include "core/observable.h"
#include "models/contact_model.h"
#include "models/user_model.h"

#include <QObject>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tolvane {

// Newest first by creation time, else update time, else the start of 1970; the first `count` of them.
QList<ContactModel> newestContacts(QList<ContactModel> directory, int count);

class RecentContacts : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCount = 12;

  explicit RecentContacts(const Observable<std::optional<UserModel>>& user, QObject* parent = nullptr);

  Observable<QList<ContactModel>> contacts;
  Observable<bool> isLoading{false};

  // The ready contact directory; throws when it cannot be loaded. Without a directory service the list
  // stays empty.
  std::function<QCoro::Task<QList<ContactModel>>()> directory;

  // A load while one runs is dropped; a failed load empties the list.
  QCoro::Task<> load();

 private:
  const Observable<std::optional<UserModel>>& user_;
};

}  // namespace tolvane

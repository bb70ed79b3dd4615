#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

#include "core/observable.h"
#include "presentation/bindings/account_services.h"

namespace tolvane {

class NeighbourServices;

// The sign-in screen's logic: the two fields, the saved-account suggestions, sign-in in both modes (first
// sign-in and adding an account) and the way on afterwards.
class LoginController : public QObject {
  Q_OBJECT
 public:
  LoginController(AccountServices& accounts, NeighbourServices& neighbours, QObject* parent = nullptr);

  Observable<QString> email;
  Observable<QString> password;
  ObservableList<SavedAccount> savedAccounts;
  Observable<bool> isLoading{false};
  Observable<bool> isPasswordVisible{false};

  // True while the route on top was opened with {"addAccount": true}.
  bool isAddingAccount() const;
  bool isAuthBusy() const { return isLoading(); }

  QCoro::Task<> loadCredentials();
  // `validateForm` runs the form's validators and shows their messages; it gives nothing when the form is
  // not on screen.
  QCoro::Task<> submit(std::function<std::optional<bool>()> validateForm);
  void fillAccount(const QString& email, const QString& password);
  QCoro::Task<> removeAccount(QString email);
  void openForgotPassword();
  void cancelAddAccount();
  QString trimmedEmail();

 private:
  QCoro::Task<> onLoginSuccess();
  AccountServices& accounts_;
  NeighbourServices& neighbours_;
};

// The suggestions for the e-mail field: the saved accounts whose e-mail holds the query, in any case.
QList<SavedAccount> filterSuggestions(const QList<SavedAccount>& saved, const QString& query);

}  // namespace tolvane

#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

#include "core/observable.h"

namespace tolvane {

class AccountServices;

// Asks the backend to send a password reset link for the e-mail handed over by the sign-in screen.
class ForgotPasswordController : public QObject {
  Q_OBJECT
 public:
  explicit ForgotPasswordController(AccountServices& accounts, QObject* parent = nullptr);

  Observable<QString> email;
  Observable<bool> isSubmitting{false};

  // Puts the route's text argument, trimmed, into the field; any other argument empties it.
  void applyRouteEmail();
  QCoro::Task<> submit(std::function<std::optional<bool>()> validateForm);
  void goBackToSignIn();

 private:
  AccountServices& accounts_;
};

}  // namespace tolvane

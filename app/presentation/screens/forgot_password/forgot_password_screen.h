#pragma once

#include <QPointer>
#include <QWidget>

namespace tolvane {

class AppTextField;
class ForgotPasswordController;
class PrimaryButton;

// "/forgot-password": sends a password reset link for the e-mail handed over by the sign-in screen.
class ForgotPasswordScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ForgotPasswordScreen(ForgotPasswordController* controller, QWidget* parent = nullptr);
  AppTextField* emailField() const { return email_; }
  PrimaryButton* sendButton() const { return send_; }

 private:
  QPointer<ForgotPasswordController> controller_;
  AppTextField* email_;
  PrimaryButton* send_;
};

}  // namespace tolvane

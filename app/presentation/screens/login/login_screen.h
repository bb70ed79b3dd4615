/*
 * Holds the sign-in form together with a handle to the suggestion list, which floats in the
 * overlay outside the page's own widget tree. The controller is only referred to, not owned.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include "presentation/navigation/overlay.h"

namespace tolvane {

class AppTextField;
class LoginController;
class PrimaryButton;

// "/login": sign-in, or adding another account when opened with {"addAccount": true}.
class LoginScreen : public QWidget {
  Q_OBJECT
 public:
  LoginScreen(LoginController* controller, const QVariant& arguments, QWidget* parent = nullptr);
  ~LoginScreen() override;

  AppTextField* emailField() const { return email_; }
  AppTextField* passwordField() const { return password_; }
  PrimaryButton* submitButton() const { return submit_; }
  bool suggestionsShown() const { return suggestions_.isOpen(); }
  QWidget* suggestions() const { return suggestions_.content(); }

  void showOverlay();
  void hideOverlay();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void onEmailFocus(bool focused);
  // Gives a value in every case; the optional matches what the controller's submit() accepts.
  std::optional<bool> validateForm();

  // Becomes null when the controller is destroyed, so later callbacks test it first.
  QPointer<LoginController> controller_;
  AppTextField* email_;
  AppTextField* password_;
  PrimaryButton* submit_;
  OverlayHandle suggestions_;
};

}  // namespace tolvane

#pragma once

// The profile editor: the profile form (name, time zone from the time-zone sheet, and the e-mail address,
// extension and role, which cannot be changed) and the password form with its rule checklist. A field shows
// its validation message once the user has edited it, or once its form was sent.

#include "core/observable.h"

#include <QPointer>
#include <QWidget>

namespace tolvane {

class AppTextField;
class EditProfileController;
class PasswordStrengthWidget;
class PrimaryButton;

class EditProfileScreen : public QWidget {
  Q_OBJECT
 public:
  explicit EditProfileScreen(EditProfileController& controller, QWidget* parent = nullptr);

  AppTextField* nameField() const { return name_; }
  AppTextField* timezoneField() const { return timezone_; }
  AppTextField* currentPasswordField() const { return current_; }
  AppTextField* newPasswordField() const { return new_; }
  AppTextField* confirmPasswordField() const { return confirm_; }
  PasswordStrengthWidget* strength() const { return strength_; }
  PrimaryButton* updateButton() const { return update_; }
  PrimaryButton* changePasswordButton() const { return change_; }

  void submitProfile();
  void submitPassword();
  void openTimezoneSheet();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* profileForm();
  QWidget* passwordForm();
  AppTextField* passwordField(const QString& labelKey, Observable<bool>* visible);
  void showPasswords();

  QPointer<EditProfileController> controller_;
  AppTextField* name_ = nullptr;
  AppTextField* timezone_ = nullptr;
  AppTextField* current_ = nullptr;
  AppTextField* new_ = nullptr;
  AppTextField* confirm_ = nullptr;
  PasswordStrengthWidget* strength_ = nullptr;
  PrimaryButton* update_ = nullptr;
  PrimaryButton* change_ = nullptr;
};

}  // namespace tolvane

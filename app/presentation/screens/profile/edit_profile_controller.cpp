/*
 * Fills the editor's texts from the signed-in user and sends its two requests, the profile update
 * and the password change, to the authentication service. Each request checks the form's verdict,
 * then its own busy flag, waits for the service and reports the outcome as a toast and as its bool
 * result. An exception from the service becomes the error toast and false.
 */
#include "presentation/screens/profile/edit_profile_controller.h"

#include "cache/cache_repository.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/utils/timezone_utils.h"
#include "presentation/widgets/toast.h"
#include "services/authentication_service.h"

#include <QPointer>

namespace tolvane {

EditProfileController::EditProfileController(AuthService& auth, CacheRepository& repository, QObject* parent)
    : QObject(parent), auth_(auth), repository_(repository) {
  // With nobody signed in the texts stay empty and madeForAccount_ stays unset, which equals what
  // controllerForActiveAccount() computes for no user.
  if (const std::optional<UserModel>& user = auth_.user(); user) {
    madeForAccount_ = user->id;
    name = user->name;
    timezone = user->timezone;
    email = user->email;
    extension = user->extensionRoute;
    role = user->role ? user->role->name : QString();
  }
}

EditProfileController::EditProfileController() : EditProfileController(AuthService::instance(), CacheRepository::instance()) {}

EditProfileController::~EditProfileController() {
  // The passwords do not outlive the editor.
  currentPassword.fill(QChar(0));
  newPassword.fill(QChar(0));
  confirmPassword.fill(QChar(0));
}

QCoro::Task<bool> EditProfileController::updateProfile(bool formValid) {
  if (!formValid) {
    Toast::error(QStringLiteral("Please fill all fields"));
    co_return false;
  }
  if (isUpdatingProfile()) co_return false;
  QPointer<EditProfileController> self(this);
  // Set before the first wait, so a second call in the meantime meets the check above and returns
  // false without a toast.
  isUpdatingProfile.set(true);
  // The copy stays as sent: if another zone is picked while the request waits, the display
  // override still gets the zone that was accepted.
  const QString zone = timezone;
  bool done = false;
  try {
    co_await auth_.updateProfile(name, zone);
    setTimezoneDisplayOverride(zone);
    Toast::success(QStringLiteral("Profile updated successfully"));
    done = true;
  } catch (const std::exception& e) {
    Toast::error(QStringLiteral("Could not update profile"), describeException(e));
  }
  if (self) isUpdatingProfile.set(false);
  co_return done;
}

QCoro::Task<bool> EditProfileController::changePassword(bool formValid) {
  if (!formValid) {
    Toast::error(translate(QStringLiteral("Please fill all fields")));
    co_return false;
  }
  if (isChangingPassword()) co_return false;
  QPointer<EditProfileController> self(this);
  isChangingPassword.set(true);
  const QString current = currentPassword;
  const QString next = newPassword;
  bool done = false;
  try {
    co_await auth_.changePassword(current, next);
    // Reached only once the service has taken the new password; a refusal throws first and leaves
    // the remembered sign-in as it was.
    co_await updateSavedCredentialsIfNeeded(next);
    if (self) {
      currentPassword.clear();
      newPassword.clear();
      confirmPassword.clear();
    }
    Toast::success(translate(QStringLiteral("Password changed successfully")));
    done = true;
  } catch (const std::exception& e) {
    Toast::error(translate(QStringLiteral("Could not change password")), describeException(e));
  }
  if (self) isChangingPassword.set(false);
  co_return done;
}

QCoro::Task<> EditProfileController::updateSavedCredentialsIfNeeded(QString password) {
  // Only the same user's remembered sign-in; nothing remembered or an unwritable store changes nothing.
  const std::optional<UserModel> user = auth_.user();
  const QString userEmail = user ? user->email : QString();
  if (userEmail.isEmpty()) co_return;
  try {
    const SavedAccount saved = co_await repository_.getCredentials();
    // userEmail is not empty here, so an empty remembered e-mail cannot match and a password
    // change never creates a remembered sign-in.
    if (saved.email == userEmail) co_await repository_.setCredentials(saved.email, password);
  } catch (const std::exception&) {
  }
}

}  // namespace tolvane

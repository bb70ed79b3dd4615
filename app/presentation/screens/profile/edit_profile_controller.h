#pragma once

// The profile editor's state and actions: the name and time zone of the active account, the fields shown
// but not editable, and the password change, which also updates the remembered sign-in when it is the same
// user's. The texts are filled once, when the controller is made for the active account.

#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace tolvane {

class AuthService;
class CacheRepository;

class EditProfileController : public QObject {
  Q_OBJECT
 public:
  EditProfileController(AuthService& auth, CacheRepository& repository, QObject* parent = nullptr);
  // The process's services.
  EditProfileController();
  ~EditProfileController() override;

  QString name;
  QString timezone;
  QString email;
  QString extension;
  QString role;
  QString currentPassword;
  QString newPassword;
  QString confirmPassword;

  Observable<bool> isUpdatingProfile{false};
  Observable<bool> isChangingPassword{false};
  Observable<bool> showCurrentPassword{false};
  Observable<bool> showNewPasswords{false};

  // The forms validate their fields first; a false `formValid` shows the refusal and sends nothing.
  // True when the change went through.
  QCoro::Task<bool> updateProfile(bool formValid);
  QCoro::Task<bool> changePassword(bool formValid);
  // The account that was active when the controller was made.
  std::optional<qint64> madeForAccount() const { return madeForAccount_; }

 private:
  QCoro::Task<> updateSavedCredentialsIfNeeded(QString password);

  AuthService& auth_;
  CacheRepository& repository_;
  std::optional<qint64> madeForAccount_;
};

}  // namespace tolvane

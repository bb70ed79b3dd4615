#pragma once

// The one service through which accounts are signed in and out, their profiles refreshed and merged, their
// office chosen and the active account switched. Around each change it tells the subsystems that follow
// the accounts (session_neighbours.h) what changed. Signing out is its part `AccountSignOut`.

#include "core/observable.h"
#include "models/user_model.h"
#include "services/auth_replies.h"
#include "services/account_sign_out.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace tolvane {

class ApiDatasource;
class CacheRepository;
class AccountSessionService;

class AuthService : public QObject, private SignOutOwner {
  Q_OBJECT
 public:
  static AuthService& instance();

  AuthService();
  // A service over given collaborators (tests).
  AuthService(ApiDatasource* api, CacheRepository* repository, AccountSessionService* sessions);

  // The active account as the screens see it; kept equal to the active session.
  Observable<std::optional<UserModel>> user;
  QString devicePushToken;
  // Accounts whose sign-out is running.
  QSet<qint64> logoutInProgress;
  bool unauthorizedRedirectSuppressed = false;

  // Sign-in and sign-out.
  QCoro::Task<UserModel> login(QString email, QString password);
  QCoro::Task<QString> forgotPassword(QString email);
  QCoro::Task<> changePassword(QString currentPassword, QString newPassword);
  QCoro::Task<> deleteOwnAccount();
  // Always finishes the local clean-up; a failure of any step is raised afterwards.
  QCoro::Task<> logoutAccount(std::optional<qint64> accountId, bool callApi = true) {
    return signOut_.logoutAccount(accountId, callApi);
  }
  QCoro::Task<> logout() { return signOut_.logout(); }
  QCoro::Task<> logoutAllAccounts() { return signOut_.logoutAllAccounts(); }
  void beginUnauthorizedRedirectSuppression();
  void endUnauthorizedRedirectSuppression();
  QCoro::Task<QString> ensureDevicePushToken();

  // Profile, office and switching.
  // `boundTo`: the refresh ends (throws) once that object is destroyed.
  QCoro::Task<UserModel> getMyProfile(QPointer<QObject> boundTo = {});
  bool hasValidOrganizationId() const;
  QCoro::Task<bool> ensureValidOrganizationId();
  QCoro::Task<> syncProfileTimezoneFromDevice();
  void syncUserFromActiveSession();
  QCoro::Task<std::optional<UserModel>> refreshSoftphoneCredentialsForAccount(qint64 accountId);
  QCoro::Task<> updateProfile(QString name, QString timezone);
  QCoro::Task<> updateAgentState(QString state);
  QCoro::Task<> setActiveOffice(qint64 officeId);
  QCoro::Task<> switchActiveAccount(qint64 accountId);

  // Reply readers (pure; auth_replies.h).
  static UserModel readLoginReply(const Json& body) { return auth_replies::readLogin(body); }
  static UserModel userAfterSelectOffice(const UserModel& before, qint64 requestedOfficeId, const Json& body) {
    return auth_replies::afterSelectOffice(before, requestedOfficeId, body);
  }
  // The reply merged into `base` (the account as it was): organisation kept with the reply's number lists,
  // offices and active office kept when the reply has none, the office selection flag never taken from a reply.
  static UserModel mergeProfile(UserModel reply, const std::optional<UserModel>& base) {
    return auth_replies::mergeProfile(std::move(reply), base);
  }
  // `json` without any member that holds a credential, at any depth: for debug output.
  static Json withoutCredentials(const Json& json) { return auth_replies::withoutCredentials(json); }

 private:
  // SignOutOwner
  ApiDatasource& api() const override;
  CacheRepository& repository() const override;
  AccountSessionService& sessions() const override;
  void forgetActiveUser() override;
  QSet<qint64>& signOutsUnderWay() override { return logoutInProgress; }
  QCoro::Task<UserModel> readProfileReply(Json body, std::optional<QString> token);
  // A session is kept for the account and no sign-out of it is under way.
  bool isStillSignedIn(qint64 accountId) const;

  ApiDatasource* api_ = nullptr;
  CacheRepository* repository_ = nullptr;
  AccountSessionService* sessions_ = nullptr;
  AccountSignOut signOut_;
};

// Disposes the screen controllers that hold one account's data when the active account changes.
class AccountDataReloader {
 public:
  static void disposeAccountScopedControllers();
};

}  // namespace tolvane

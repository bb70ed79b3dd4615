#pragma once

// Signing accounts out: one, the active one or all of them. Each step that calls a neighbouring service
// (session_neighbours.h) is guarded: the local clean-up always finishes, and the first failure that matters
// is raised afterwards. An account's in-progress mark goes however the steps end.

#include <QCoro/QCoroTask>
#include <QSet>

#include <exception>
#include <optional>

namespace tolvane {

class ApiDatasource;
class AccountSessionService;
class CacheRepository;

// What a sign-out needs of the account service that holds it.
class SignOutOwner {
 public:
  virtual ApiDatasource& api() const = 0;
  virtual CacheRepository& repository() const = 0;
  virtual AccountSessionService& sessions() const = 0;
  // The active account as the screens see it is gone.
  virtual void forgetActiveUser() = 0;
  // The accounts whose sign-out is running; the service's profile reads look at them too.
  virtual QSet<qint64>& signOutsUnderWay() = 0;

 protected:
  ~SignOutOwner() = default;
};

class AccountSignOut {
 public:
  explicit AccountSignOut(SignOutOwner& owner) : owner_(owner) {}

  QCoro::Task<> logoutAccount(std::optional<qint64> accountId, bool callApi);
  QCoro::Task<> logout();
  QCoro::Task<> logoutAllAccounts();

 private:
  QCoro::Task<> tellBackendOffline();
  // The last account is gone: stored user and token, directory, Firebase session and badge are cleared.
  // The first failure that matters is kept in `firstFailure` for the caller to raise.
  QCoro::Task<> forgetSignedInState(std::exception_ptr& firstFailure);

  SignOutOwner& owner_;
};

}  // namespace tolvane

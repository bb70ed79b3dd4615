/*
 * Signs out one account or all of them, and carries on through failures so that a broken step does
 * not leave the rest undone. The first kept failure is rethrown at the end, after the local state
 * is gone. Marks in the owner's signOutsUnderWay set cover the whole run, including its waits, and
 * stop a second sign-out of the same account. logout() goes through logoutAccount, and both ways
 * of ending with no account share forgetSignedInState.
 */
#include "services/account_sign_out.h"

#include "cache/cache_repository.h"
#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_datasource.h"
#include "services/account_session_service.h"
#include "services/session_neighbours.h"

namespace tolvane {
namespace {

const QString kSignOutProfile = QStringLiteral("/auth/profile");
const QString kSignOutLogout = QStringLiteral("/auth/logout");

// A sign-out's mark, removed however its steps end.
class SignOutMark {
 public:
  // The set is held by reference and must outlive the mark. Copying is disabled because a copy's
  // destructor would drop the ids while the sign-out is still running.
  SignOutMark(QSet<qint64>& marks, QSet<qint64> ids) : marks_(marks), ids_(std::move(ids)) { marks_ += ids_; }
  ~SignOutMark() { marks_ -= ids_; }
  SignOutMark(const SignOutMark&) = delete;
  SignOutMark& operator=(const SignOutMark&) = delete;

 private:
  QSet<qint64>& marks_;
  QSet<qint64> ids_;
};

// One step of a sign-out: its failure is kept (the first one only) and the sign-out goes on.
template <typename Step>
void keepFirstFailure(std::exception_ptr& firstFailure, Step step) {
  try {
    step();
  } catch (const std::exception&) {
    if (!firstFailure) firstFailure = std::current_exception();
  }
}

template <typename MakeStep>
QCoro::Task<> awaitKeepingFailure(std::exception_ptr& firstFailure, MakeStep makeStep) {
  // Takes a function that makes the task, not the task itself, so an exception thrown while
  // looking up a service or creating the task is caught here too.
  try {
    co_await makeStep();
  } catch (const std::exception&) {
    if (!firstFailure) firstFailure = std::current_exception();
  }
}

}  // namespace

QCoro::Task<> AccountSignOut::tellBackendOffline() {
  // A backend that refused the agent state (or could not be reached) is not asked to sign out as well; the
  // local sign-out goes on either way.
  try {
    const Json offline{{"agent_state", "offline"}};
    co_await owner_.api().patch(kSignOutProfile, offline);
    co_await owner_.api().post(kSignOutLogout);
  } catch (const std::exception&) {
  }
}

QCoro::Task<> AccountSignOut::logoutAccount(std::optional<qint64> accountId, bool callApi) {
  if (!accountId) co_return;
  const qint64 id = *accountId;
  // A repeated call returns at once without an error or waiting for the first. No wait lies
  // between this check and the mark, so two calls on one thread cannot both pass.
  if (owner_.signOutsUnderWay().contains(id)) co_return;
  const SignOutMark mark(owner_.signOutsUnderWay(), {id});

  std::exception_ptr firstFailure;
  // Read before removeSession, which erases the record and clears the active id; the later steps
  // depend on all three values.
  const auto session = owner_.sessions().session(id);
  const bool wasActive = owner_.sessions().activeUserIdValue() == id;
  const std::optional<qint64> organizationId =
      session && session->organizationId > 0 ? std::optional<qint64>(session->organizationId) : std::nullopt;

  if (wasActive) keepFirstFailure(firstFailure, [] { CalendarReminders::current().clear(); });
  // Comes before the removal, while the session and its token are still in the list.
  if (callApi && wasActive) co_await tellBackendOffline();
  keepFirstFailure(firstFailure, [id] { RealtimeLines::current().disconnectAccount(id); });
  co_await awaitKeepingFailure(firstFailure, [&] { return owner_.sessions().removeSession(id); });
  // Counted after the removal. removeSession changes memory before it writes, so the account is
  // gone from this list even if the write failed.
  const bool noneLeft = owner_.sessions().allSessions().isEmpty();
  co_await awaitKeepingFailure(firstFailure, [noneLeft] {
    return noneLeft ? SipLaneControl::current().tearDownAll() : SipLaneControl::current().syncLanes();
  });

  if (noneLeft) {
    co_await forgetSignedInState(firstFailure);
  } else {
    // Contacts stored for an organization are shared by its accounts. With 7 and 9 both in
    // organization 3, signing out 7 keeps them; if 9 were in organization 5, those of 3 would be
    // cleared.
    if (organizationId) {
      const auto remaining = owner_.sessions().allSessions();
      const bool orgStillSignedIn = std::any_of(remaining.begin(), remaining.end(),
                                                [&](const UserModel& u) { return u.organizationId == *organizationId; });
      if (!orgStillSignedIn)
        co_await awaitKeepingFailure(firstFailure, [&] {
          return ContactDirectory::current().clearPersistedOrganization(*organizationId);
        });
    }
    // Signing out a background account leaves the active user, the contact memory cache and the
    // badge alone. clearLegacyActiveCache swallows its own failures, so it needs no wrapper.
    if (wasActive) {
      co_await owner_.sessions().clearLegacyActiveCache();
      owner_.forgetActiveUser();
      keepFirstFailure(firstFailure, [] { ContactDirectory::current().invalidateMemoryCache(); });
      keepFirstFailure(firstFailure, [] { TaskbarBadge::current().clear(); });
    }
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
}

QCoro::Task<> AccountSignOut::forgetSignedInState(std::exception_ptr& firstFailure) {
  co_await awaitKeepingFailure(firstFailure, [this] { return owner_.repository().removeUser(); });
  // A token left behind would only fail its next use; it is not worth failing the sign-out for.
  try {
    const QString empty;
    co_await owner_.repository().setApiToken(empty);
  } catch (const std::exception&) {
  }
  owner_.forgetActiveUser();
  keepFirstFailure(firstFailure, [] { ContactDirectory::current().clearDirectory(); });
  try {
    // A Firebase failure is only logged and never reaches firstFailure, so the caller does not see
    // it.
    co_await FirebaseAuthSession::current().signOut();
  } catch (const std::exception& e) {
    logDebug(QStringLiteral("[AuthService] Firebase signOut failed: ") + describeException(e));
  }
  keepFirstFailure(firstFailure, [] { TaskbarBadge::current().clear(); });
}

QCoro::Task<> AccountSignOut::logout() {
  const auto active = owner_.sessions().activeUserIdValue();
  if (!active) co_return;
  co_await logoutAccount(active, true);
}

QCoro::Task<> AccountSignOut::logoutAllAccounts() {
  std::exception_ptr firstFailure;
  keepFirstFailure(firstFailure, [] { CalendarReminders::current().clear(); });
  // Only the marks added here are dropped at the end: a sign-out already running keeps its own.
  QSet<qint64> added;
  for (const auto& u : owner_.sessions().allSessions()) {
    // If 7 is already signing out and 9 is not, only 9 is added. Marking 7 again would make this
    // run's end drop the mark while the other sign-out is still going.
    if (!owner_.signOutsUnderWay().contains(u.id)) added.insert(u.id);
  }
  const SignOutMark mark(owner_.signOutsUnderWay(), added);
  // Only the active account is reported to the backend; without one the call is skipped and the
  // local steps still run.
  if (owner_.sessions().activeUserIdValue()) co_await tellBackendOffline();
  keepFirstFailure(firstFailure, [] { RealtimeLines::current().disconnectAll(); });
  co_await awaitKeepingFailure(firstFailure, [] { return SipLaneControl::current().tearDownAll(); });
  // Unlike removeSession for each account, this drops the whole list and both stored entries at
  // once.
  co_await awaitKeepingFailure(firstFailure, [this] { return owner_.sessions().clearAllSessions(); });
  co_await forgetSignedInState(firstFailure);
  if (firstFailure) std::rethrow_exception(firstFailure);
}

}  // namespace tolvane

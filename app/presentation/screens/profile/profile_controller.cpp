#include "presentation/screens/profile/profile_controller.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "presentation/widgets/toast.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/session_neighbours.h"
#include "services/sip/sip_service.h"

#include <QPointer>

namespace tolvane {

const QList<AgentStateOption>& agentStateOptions() {
  static const QList<AgentStateOption> options{
      {AgentState::Online, QStringLiteral("Online"), QColor(0xFF34C85A), QStringLiteral("online")},
      {AgentState::Away, QStringLiteral("Away"), QColor(0xFFFFC107), QStringLiteral("away")},
      {AgentState::DoNotDisturb, QStringLiteral("Do Not Disturb"), QColor(0xFFA100FF), QStringLiteral("dnd")},
      {AgentState::Offline, QStringLiteral("Offline"), QColor(0xFF7A8194), QStringLiteral("offline")},
  };
  return options;
}

const AgentStateOption& agentStateOption(AgentState state) {
  for (const AgentStateOption& option : agentStateOptions())
    if (option.state == state) return option;
  return agentStateOptions().last();
}

ProfileController::ProfileController(AuthService& auth, AccountSessionService& sessions,
                                     const Observable<RegistrationStatus>& registration, QObject* parent)
    : QObject(parent), auth_(auth), sessions_(sessions), registration_(registration) {
  if (const std::optional<UserModel>& active = auth_.user(); active) {
    madeForAccount_ = active->id;
    assignedLines = active->dids;
    for (const CallQueuesModel& queue : active->callQueues) queueLines << queue.dids;
    if (active->organization) directLines = active->organization->organizationDids;
  }
}

ProfileController::ProfileController()
    : ProfileController(AuthService::instance(), AccountSessionService::instance(), SipService::instance().registrationStatus) {}

Observable<std::optional<UserModel>>& ProfileController::user() const { return auth_.user; }

AgentState ProfileController::currentAgentState() const {
  const std::optional<UserModel>& active = auth_.user();
  return active ? agentStateFromApi(active->agentState) : AgentState::Offline;
}

QCoro::Task<> ProfileController::setAgentState(AgentState state) {
  if (!auth_.user() || state == currentAgentState()) co_return;
  QPointer<ProfileController> self(this);
  isUpdatingStatus.set(true);
  std::exception_ptr failure;
  try {
    co_await auth_.updateAgentState(agentStateOption(state).apiValue);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) isUpdatingStatus.set(false);
  // Not shown to the user: the status row keeps the state it had, and the caller learns of the failure.
  if (failure) {
    logError(QStringLiteral("[Profile] Agent state change failed"),
             {.error = describeException(failure), .showStack = false});
    std::rethrow_exception(failure);
  }
}

QCoro::Task<bool> ProfileController::deleteAccount() {
  if (isDeleting()) co_return false;
  std::optional<qint64> accountId = sessions_.activeUserIdValue();
  if (!accountId && auth_.user()) accountId = auth_.user()->id;
  if (!accountId) {
    Toast::error(translate(QStringLiteral("Something went wrong")));
    co_return false;
  }
  // The controller may go with its account while the request runs: everything the way out needs is held here.
  QPointer<ProfileController> self(this);
  AuthService& auth = auth_;
  AccountSessionService& sessions = sessions_;
  const std::function<void(Routes)> leave = leaveTo;
  isDeleting.set(true);
  auth.beginUnauthorizedRedirectSuppression();
  bool signedOut = false;
  QString failure;
  try {
    co_await auth.deleteOwnAccount();
  } catch (const DataException& e) {
    // The REST client has signed the account out already on a 401; the page goes as after a deletion.
    if (e.code() == 401) {
      signedOut = true;
    } else {
      failure = e.message();
    }
  } catch (const std::exception&) {
    failure = translate(QStringLiteral("Something went wrong"));
  }
  if (!failure.isEmpty()) {
    auth.endUnauthorizedRedirectSuppression();
    if (self) self->isDeleting.set(false);
    Toast::error(failure);
    co_return false;
  }
  // Awaited as a named task: a temporary inside the awaiting expression would be destroyed twice.
  DeletionExit exit{auth, sessions, leave, self};
  QCoro::Task<> leaving = leaveAfterDelete(exit, *accountId, signedOut);
  co_await std::move(leaving);
  co_return true;
}

QCoro::Task<> ProfileController::leaveAfterDelete(DeletionExit exit, qint64 accountId, bool signedOut) {
  try {
    co_await SipLaneControl::current().releaseForLogout(accountId);
  } catch (const std::exception&) {
  }
  if (!signedOut) {
    try {
      co_await exit.auth.logoutAccount(accountId, false);
    } catch (const std::exception& e) {
      logWarning(QStringLiteral("[Profile] Local sign-out after the deletion failed: ") + QString::fromUtf8(e.what()));
    }
  }
  if (exit.controller && exit.controller->closeDialog) exit.controller->closeDialog();
  if (exit.sessions.allSessions().isEmpty()) {
    try {
      co_await SipLaneControl::current().tearDownAll();
    } catch (const std::exception&) {
    }
    if (exit.leave) exit.leave(Routes::login);
  } else if (exit.leave) {
    exit.leave(Routes::chooseAccount);
  }
  // The page is left: the deleted account's lists and selections (this controller among them) go too.
  AccountDataReloader::disposeAccountScopedControllers();
  exit.auth.endUnauthorizedRedirectSuppression();
  // Refused as unauthorised, the account was signed out here but still exists at the backend.
  if (signedOut) Toast::error(translate(QStringLiteral("deleteAccountSignedOut")));
}

}  // namespace tolvane

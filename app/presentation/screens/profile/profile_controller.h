#pragma once

// The profile page's state and actions: the active user with the numbers that reach them (taken once, when
// the controller is made for the active account), the agent-state change and the deletion of the user's own
// account with the sign-out and the move to the sign-in pages that follow it.

#include "core/observable.h"
#include "presentation/navigation/routes.h"
#include "models/did_model.h"
#include "models/user_model.h"
#include "models/agent_state.h"
#include "services/sip/call_enums.h"

#include <QColor>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace tolvane {

class AuthService;
class AccountSessionService;

struct AgentStateOption {
  AgentState state;
  QString label;
  QColor color;
  QString apiValue;
};
// The four states in the order the picker lists them.
const QList<AgentStateOption>& agentStateOptions();
const AgentStateOption& agentStateOption(AgentState state);

class ProfileController : public QObject {
  Q_OBJECT
 public:
  ProfileController(AuthService& auth, AccountSessionService& sessions, const Observable<RegistrationStatus>& registration,
                    QObject* parent = nullptr);
  // The process's services.
  ProfileController();

  Observable<bool> isUpdatingStatus{false};
  Observable<bool> isDeleting{false};

  Observable<std::optional<UserModel>>& user() const;
  const Observable<RegistrationStatus>& registrationStatus() const { return registration_; }
  AgentState currentAgentState() const;

  QList<DidModel> assignedLines;
  QList<DidModel> queueLines;
  QList<DidModel> directLines;

  // Sends the state unless it is already the current one; a failure is logged and raised to the caller.
  QCoro::Task<> setAgentState(AgentState state);
  // True when the account is gone (the caller closes its dialog); false after a failure it showed.
  QCoro::Task<bool> deleteAccount();

  // Where the page goes once the account is gone ("/login" or "/choose-account"); tests record it.
  std::function<void(Routes)> leaveTo = [](Routes route) { offAllTo(route); };
  // Closes the deletion dialog before the page goes.
  std::function<void()> closeDialog;

 // The account that was active when the controller was made.
  std::optional<qint64> madeForAccount() const { return madeForAccount_; }

 private:
  struct DeletionExit {
    AuthService& auth;
    AccountSessionService& sessions;
    std::function<void(Routes)> leave;
    QPointer<ProfileController> controller;
  };
  static QCoro::Task<> leaveAfterDelete(DeletionExit exit, qint64 accountId, bool signedOut);

  std::optional<qint64> madeForAccount_;

  AuthService& auth_;
  AccountSessionService& sessions_;
  const Observable<RegistrationStatus>& registration_;
};

}  // namespace tolvane

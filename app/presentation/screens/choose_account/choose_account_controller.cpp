/*
 * Decides which account the app runs as, or signs every account out, and navigates on from the
 * chooser. onReady leaves by itself when no choice is needed; otherwise a tap ends in
 * selectAccount or logoutAll. Both use isBusy as a lock, do their awaited work on the services,
 * and reset the lock only on failure, when a toast shows the error.
 */
#include "presentation/screens/choose_account/choose_account_controller.h"

#include <QPointer>

#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "presentation/navigation/routes.h"
#include "presentation/bindings/neighbour_services.h"
#include "presentation/widgets/toast.h"

namespace tolvane {

ChooseAccountController::ChooseAccountController(AccountServices& accounts, NeighbourServices& neighbours,
                                                 QObject* parent)
    : QObject(parent), accounts_(accounts), neighbours_(neighbours) {}

// Runs once. With no account it goes to login, with an active one to the shell, and a single
// inactive one is selected as if tapped; only two or more accounts with none active leave the
// chooser standing.
QCoro::Task<> ChooseAccountController::onReady() {
  if (ready_) co_return;
  ready_ = true;
  const QList<AccountSummary> all = accounts_.accounts();
  if (all.isEmpty()) {
    offAllTo(Routes::login);
  } else if (accounts_.activeAccountId()) {
    offAllTo(Routes::nav);
  } else if (all.size() == 1) {
    co_await selectAccount(all.first().id);
  }
}

QCoro::Task<> ChooseAccountController::selectAccount(qint64 userId) {
  if (isBusy()) co_return;
  // The controller may be destroyed while a step below is awaited, so the services are held as
  // local references and the controller itself is reached only through the QPointer.
  QPointer<ChooseAccountController> self(this);
  AccountServices& accounts = accounts_;
  NeighbourServices& neighbours = neighbours_;
  isBusy.set(true);
  std::optional<QString> failure;
  try {
    co_await accounts.switchActiveAccount(userId);
    co_await neighbours.reloadContactDirectory();
    accounts.disposeAccountScopedControllers();
    if (neighbours.shellControllerRegistered()) neighbours.removeShellController();
    offAllTo(Routes::nav);  // this controller goes with the chooser page
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  // On success isBusy stays true, so no second choice can start while the page is going away.
  if (!failure) co_return;
  if (self) self->isBusy.set(false);
  Toast::error(translate(QStringLiteral("Something went wrong")), *failure);
}

QCoro::Task<> ChooseAccountController::logoutAll() {
  if (isBusy()) co_return;
  QPointer<ChooseAccountController> self(this);
  AccountServices& accounts = accounts_;
  NeighbourServices& neighbours = neighbours_;
  // Must begin before the first await and be lifted on both ways out: ended after the login page
  // has opened, or cleared after an exception.
  accounts.beginUnauthorizedRedirectSuppression();
  isBusy.set(true);
  std::optional<QString> failure;
  try {
    co_await neighbours.releaseCallsForLogout(std::nullopt);
    co_await accounts.logoutAllAccounts();
    offAllTo(Routes::login);
    accounts.disposeAccountScopedControllers();
    accounts.endUnauthorizedRedirectSuppression();
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!failure) co_return;
  accounts.clearUnauthorizedRedirectSuppression();
  if (self) self->isBusy.set(false);
  Toast::error(translate(QStringLiteral("Something went wrong")), *failure);
}

}  // namespace tolvane

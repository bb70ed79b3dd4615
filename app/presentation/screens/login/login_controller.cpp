/*
 * Runs sign-in and keeps the form's state in observables that the screen watches. Stored accounts
 * are loaded on construction and offered as suggestions unless already signed in. submit() checks
 * the form, logs in, stores the account and hands over to onLoginSuccess(), which either returns
 * to the page below or replaces the whole stack. The coroutines hold a QPointer to the controller,
 * because the page and its controller can go away while a call is pending.
 */
#include "presentation/screens/login/login_controller.h"

#include <QPointer>
#include <QSet>

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "presentation/bindings/neighbour_services.h"
#include "presentation/widgets/toast.h"

namespace tolvane {

QList<SavedAccount> filterSuggestions(const QList<SavedAccount>& saved, const QString& query) {
  const QString q = query.toLower();
  if (q.isEmpty()) return saved;
  QList<SavedAccount> matches;
  for (const SavedAccount& account : saved)
    if (account.email.toLower().contains(q)) matches.append(account);
  return matches;
}

LoginController::LoginController(AccountServices& accounts, NeighbourServices& neighbours, QObject* parent)
    : QObject(parent), accounts_(accounts), neighbours_(neighbours) {
  // Started without waiting, so savedAccounts may still be empty when the constructor returns.
  loadCredentials();
}

bool LoginController::isAddingAccount() const {
  Navigator* nav = Navigator::main();
  if (!nav) return false;
  const QVariant args = nav->currentArguments();
  if (args.typeId() != QMetaType::QVariantMap) return false;
  const QVariant flag = args.toMap().value(QStringLiteral("addAccount"));
  // Only a real bool counts; a string "true" in the arguments gives false.
  return flag.typeId() == QMetaType::Bool && flag.toBool();
}

QCoro::Task<> LoginController::loadCredentials() {
  QPointer<LoginController> self(this);
  try {
    const QList<SavedAccount> stored = co_await accounts_.savedAccounts();
    if (!self) co_return;
    QSet<QString> signedIn;
    for (const AccountSummary& account : accounts_.accounts()) signedIn.insert(account.email.trimmed().toLower());
    QList<SavedAccount> offered;
    for (const SavedAccount& record : stored) {
      const SavedAccount trimmed{record.email.trimmed(), record.password};
      if (!signedIn.contains(trimmed.email.toLower())) offered.append(trimmed);
    }
    savedAccounts.set(offered);
  } catch (...) {
    // The suggestions stay as they were.
  }
}

// Writes the trimmed address back as well as returning it, so the observable holds the same text
// that is sent.
QString LoginController::trimmedEmail() {
  const QString trimmed = email().trimmed();
  email.set(trimmed);
  return trimmed;
}

void LoginController::fillAccount(const QString& e, const QString& p) {
  email.set(e);
  password.set(p);
}

// The address is taken by value because the coroutine can outlive the caller's string. If the
// removal throws, the suggestion stays in the list.
QCoro::Task<> LoginController::removeAccount(QString address) {
  QPointer<LoginController> self(this);
  try {
    co_await accounts_.removeSavedAccount(address);
    if (!self) co_return;
    savedAccounts.removeIf([&](const SavedAccount& a) { return a.email == address; });
  } catch (...) {
  }
}

void LoginController::openForgotPassword() {
  goTo(Routes::forgotPassword, trimmedEmail());
}

void LoginController::cancelAddAccount() {
  if (isAddingAccount()) goBack();
}

QCoro::Task<> LoginController::submit(std::function<std::optional<bool>()> validateForm) {
  // A second submit while a login is running is ignored.
  if (isAuthBusy()) co_return;
  QPointer<LoginController> self(this);
  const QString address = trimmedEmail();
  const QString secret = password();
  const std::optional<bool> valid = validateForm ? validateForm() : std::nullopt;
  // The form's verdict decides if there is one; otherwise both values must be non-empty. The
  // password is not trimmed, so spaces count as content.
  const bool ok = valid.has_value() ? *valid : !(address.isEmpty() || secret.isEmpty());
  if (!ok) {
    Toast::error(translate(QStringLiteral("Please fill all fields")));
    co_return;
  }
  isLoading.set(true);
  std::optional<QString> failure;
  try {
    co_await accounts_.login(address, secret);
    if (!self) co_return;
    isLoading.set(false);
    try {
      co_await accounts_.saveAccount(address, secret);
    } catch (...) {
      // Saving the suggestion never stops the sign-in.
    }
    if (!self) co_return;
    co_await onLoginSuccess();
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!failure) co_return;
  // The controller may be gone when the failure arrives. The toast does not depend on it and is
  // shown either way.
  if (self) self->isLoading.set(false);
  Toast::error(translate(QStringLiteral("Login failed")), *failure);
}

QCoro::Task<> LoginController::onLoginSuccess() {
  // Signed in, but the account's billing is suspended: the REST client has taken (or is taking) the app to
  // the billing-suspended screen, which is all there is to show.
  if (accounts_.activeAccountSuspended()) co_return;
  QPointer<LoginController> self(this);
  // The deferred callback below runs after this controller may have been destroyed, so it must not
  // reach the services through the member.
  NeighbourServices& neighbours = neighbours_;
  if (isAddingAccount()) {
    // The reload is awaited before this page is left.
    if (neighbours.shellControllerRegistered()) co_await neighbours.reloadShellForActiveAccount();
    goBack();
  } else {
    offAllTo(Routes::nav);  // this controller goes with the sign-in page
    if (Navigator* nav = Navigator::main()) {
      nav->afterNextFrame([&neighbours] {
        // The services are passed as a parameter, not captured: a coroutine's parameters live in
        // its own frame, while the lambda's captures would vanish with the temporary lambda at its
        // first suspension.
        [](NeighbourServices& n) -> QCoro::Task<> {
          co_await n.handleInitialNotificationAction();
          co_await n.flushPendingIncomingCallRouteOpen();
        }(neighbours);
      });
    }
  }
  Toast::success(translate(QStringLiteral("Logged in successfully")));
}

}  // namespace tolvane

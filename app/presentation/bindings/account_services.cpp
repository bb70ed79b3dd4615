#include "presentation/bindings/account_services.h"

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"

namespace tolvane {

AccountServices& AccountServices::current() {
  if (auto* installed = Registry::instance().find<AccountServices>()) return *installed;
  static InertAccountServices inert;
  return inert;
}

bool AccountServices::activeAccountSuspended() const {
  const auto held = currentSuspension();
  const auto active = activeAccountId();
  return held && active && held->accountUserId == *active;
}

namespace {
[[noreturn]] void unavailable() {
  throw DataException(translate(QStringLiteral("Something went wrong")));
}
}  // namespace

QCoro::Task<> InertAccountServices::bootstrapFromStorage() {
  co_return;
}
QCoro::Task<> InertAccountServices::login(QString, QString) {
  unavailable();
  co_return;
}
QCoro::Task<QString> InertAccountServices::forgotPassword(QString) {
  unavailable();
  co_return QString();
}
QCoro::Task<> InertAccountServices::getMyProfile() {
  unavailable();
  co_return;
}
QCoro::Task<> InertAccountServices::refreshProfileAndTimezone() {
  unavailable();
  co_return;
}
QCoro::Task<> InertAccountServices::switchActiveAccount(qint64) {
  unavailable();
  co_return;
}
QCoro::Task<> InertAccountServices::logoutAccount(qint64, bool) {
  co_return;
}
QCoro::Task<> InertAccountServices::logoutAllAccounts() {
  co_return;
}
QCoro::Task<QList<SavedAccount>> InertAccountServices::savedAccounts() {
  co_return QList<SavedAccount>{};
}
QCoro::Task<> InertAccountServices::saveAccount(QString, QString) {
  co_return;
}
QCoro::Task<> InertAccountServices::removeSavedAccount(QString) {
  co_return;
}

}  // namespace tolvane

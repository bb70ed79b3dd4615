/*
 * Declares an AccountServices implementation that has no data members, so its answers follow the
 * state of the underlying services at the moment of the call. Its QCoro methods have done their
 * work only once their task has completed, so callers that depend on the result must await them.
 * The constructor wires the base class's sessionsChanged signal.
 */
#pragma once

#include "presentation/bindings/account_services.h"

namespace tolvane {

// The account services of the application core (sign-in and sign-out, account sessions, saved accounts,
// billing suspension) as the sign-in side sees them.
class LiveAccountServices : public AccountServices {
  Q_OBJECT
 public:
  explicit LiveAccountServices(QObject* parent = nullptr);

  QCoro::Task<> bootstrapFromStorage() override;
  QList<AccountSummary> accounts() const override;
  std::optional<qint64> activeAccountId() const override;
  bool hasValidOrganizationId() const override;
  QCoro::Task<> login(QString email, QString password) override;
  QCoro::Task<QString> forgotPassword(QString email) override;
  QCoro::Task<> getMyProfile() override;
  QCoro::Task<> refreshProfileAndTimezone() override;
  QCoro::Task<> switchActiveAccount(qint64 userId) override;
  void disposeAccountScopedControllers() override;
  QCoro::Task<> logoutAccount(qint64 userId, bool callApi) override;
  QCoro::Task<> logoutAllAccounts() override;
  void beginUnauthorizedRedirectSuppression() override;
  void endUnauthorizedRedirectSuppression() override;
  // Sets the service's flag to false directly, without going through its begin and end methods.
  void clearUnauthorizedRedirectSuppression() override;
  QCoro::Task<QList<SavedAccount>> savedAccounts() override;
  QCoro::Task<> saveAccount(QString email, QString password) override;
  QCoro::Task<> removeSavedAccount(QString email) override;
  // Empty while no suspension is held.
  std::optional<SuspensionInfo> currentSuspension() const override;
  void clearSuspensionFor(std::optional<qint64> accountUserId) override;
};

}  // namespace tolvane

#pragma once

// What the start-up and sign-in screens need of the account services: the signed-in sessions, sign-in and
// sign-out, the profile refresh, the saved sign-in accounts and the held billing suspension. The screens
// see only this seam, so their tests drive them with a fake and the program runs before every service
// behind it exists.

#include "models/saved_account.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace tolvane {

struct AccountSummary {
  qint64 id = 0;
  QString name;
  QString email;
  QString organizationName;  // empty when the account has no organisation
  bool operator==(const AccountSummary&) const = default;
};

struct SuspensionInfo {
  qint64 accountUserId = 0;
  QString message;
  QString reason;
};

class AccountServices : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The installed services (put by the program's composition).
  static AccountServices& current();

  // Restores the signed-in sessions and the active account from the stores (once, at start-up).
  virtual QCoro::Task<> bootstrapFromStorage() = 0;
  // Sessions, in the order they were first added.
  virtual QList<AccountSummary> accounts() const = 0;
  virtual std::optional<qint64> activeAccountId() const = 0;
  // True when sessions exist and none is active.
  bool needsAccountChoice() const { return !accounts().isEmpty() && !activeAccountId(); }
  virtual bool hasValidOrganizationId() const = 0;

  // Each failure is raised as a DataException.
  virtual QCoro::Task<> login(QString email, QString password) = 0;
  // The backend's answer, or the translated "link sent" text when it gives none.
  virtual QCoro::Task<QString> forgotPassword(QString email) = 0;
  virtual QCoro::Task<> getMyProfile() = 0;
  // The profile, then the display time-zone override cleared and the profile's zone synced from the device.
  virtual QCoro::Task<> refreshProfileAndTimezone() = 0;
  virtual QCoro::Task<> switchActiveAccount(qint64 userId) = 0;
  virtual void disposeAccountScopedControllers() = 0;
  virtual QCoro::Task<> logoutAccount(qint64 userId, bool callApi) = 0;
  virtual QCoro::Task<> logoutAllAccounts() = 0;
  virtual void beginUnauthorizedRedirectSuppression() = 0;
  virtual void endUnauthorizedRedirectSuppression() = 0;
  // Drops the suppression at once (after a failed sign-out).
  virtual void clearUnauthorizedRedirectSuppression() = 0;

  // Saved sign-in accounts, oldest first; failures are raised and the callers ignore them.
  virtual QCoro::Task<QList<SavedAccount>> savedAccounts() = 0;
  virtual QCoro::Task<> saveAccount(QString email, QString password) = 0;
  virtual QCoro::Task<> removeSavedAccount(QString email) = 0;

  virtual std::optional<SuspensionInfo> currentSuspension() const = 0;
  virtual void clearSuspensionFor(std::optional<qint64> accountUserId) = 0;
  // True when a suspension is held for the active account.
  bool activeAccountSuspended() const;

  // Every signed-in account gets its realtime line; lines of accounts no longer signed in close.
  virtual void syncRealtimeLines() = 0;

 Q_SIGNALS:
  // The sessions or the active account changed.
  void sessionsChanged();
};

}  // namespace tolvane

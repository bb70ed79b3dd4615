#pragma once

// The accounts signed in at the same time and the one active in the interface. Sessions are kept in
// memory as observables, written after every change (the records to the key-value file with their secrets
// blanked, the secrets to the credential store) and restored at start-up, taking over the single account
// an older install kept. This service only stores and answers; it never calls the backend.

#include "core/observable.h"
#include "models/user_model.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace tolvane {

class CacheDatasource;
class CacheRepository;

class AccountSessionService : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kSessionsKey = "multi_account_sessions";
  static constexpr const char* kSecretsKey = "multi_account_session_secrets";

  AccountSessionService();
  // A service over other stores (tests).
  AccountSessionService(CacheDatasource* datasource, CacheRepository* repository);

  static AccountSessionService& instance();

  // One record per signed-in account, in the order the ids were first added.
  ObservableList<UserModel> sessions;
  Observable<std::optional<qint64>> activeUserId;
  // True while the credential store could not be read at start-up (locked and not unlocked, or absent): the
  // sessions in memory then lack their secrets, and nothing is written until the store answers again.
  Observable<bool> secretsUnread;

  std::optional<UserModel> activeUser() const;
  std::optional<qint64> activeUserIdValue() const { return activeUserId.value(); }
  std::optional<QString> activeApiToken() const;
  bool needsAccountChoice() const;
  QList<UserModel> allSessions() const { return sessions.value(); }
  std::optional<UserModel> session(qint64 id) const;

  QCoro::Task<void> addOrUpdateSession(UserModel user);
  QCoro::Task<void> removeSession(qint64 id);
  QCoro::Task<void> setActiveUser(qint64 id);
  QCoro::Task<void> clearAllSessions();
  QCoro::Task<void> mirrorActiveToLegacyCache();
  QCoro::Task<void> clearLegacyActiveCache();
  QCoro::Task<void> bootstrapFromStorage();

  QString lineLabelForIncomingNotification(qint64 id) const;

 private:
  CacheDatasource& store() const;
  CacheRepository& repository() const;
  QCoro::Task<void> persist();
  QCoro::Task<void> recoverUnreadSecrets();
  QCoro::Task<void> loadFromDisk();
  QCoro::Task<void> migrateLegacySingleUser();

  CacheDatasource* datasource_ = nullptr;
  CacheRepository* repository_ = nullptr;
};

}  // namespace tolvane

#pragma once

// Typed access to the core's own local keys: the legacy copy of the active account ("user",
// "api_token"), the saved sign-in accounts, the saved credentials and the SIP instance id. Every secret
// goes to the credential store.

#include "cache/cache_datasource.h"
#include "models/saved_account.h"
#include "models/user_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

class CacheRepository {
 public:
  CacheRepository() = default;
  explicit CacheRepository(CacheDatasource* datasource) : datasource_(datasource) {}

  static CacheRepository& instance();

  // The empty text clears the token. Failures: DataException "Something went wrong".
  QCoro::Task<void> setApiToken(QString token);
  // Failures: DataException "Data not found".
  QCoro::Task<std::optional<QString>> getApiToken();
  QCoro::Task<void> setUser(UserModel user);
  QCoro::Task<void> removeUser();

  // Never fails: a failing credential store gives the legacy list from the file (normally empty).
  QCoro::Task<QList<SavedAccount>> getSavedAccounts();
  // Moves an email already saved to the end with the new password. Failures pass to the caller.
  QCoro::Task<void> saveAccount(QString email, QString password);
  QCoro::Task<void> removeAccount(QString email);

  QCoro::Task<void> setCredentials(QString email, QString password);
  // Missing or unreadable: DataException "Data not found".
  QCoro::Task<SavedAccount> getCredentials();

  // Moves every secret an earlier install left in the key-value file ("user", "api_token", "saved_accounts",
  // "credentials") to the credential store and removes it from the file, whether or not anything would read
  // it later. A key the credential store refuses stays in the file and is logged; nothing is lost.
  QCoro::Task<void> moveLegacySecrets();

  // The installation's SIP instance id (a random UUID v4), made and stored on first use.
  QString sipInstanceId();

  static QList<SavedAccount> parseSavedAccounts(const Json& value);

 private:
  CacheDatasource& store() { return datasource_ ? *datasource_ : CacheDatasource::instance(); }
  QCoro::Task<void> writeSavedAccounts(const QList<SavedAccount>& accounts);

  CacheDatasource* datasource_ = nullptr;
};

}  // namespace tolvane

/*
 * Keeps the signed-in accounts in memory and mirrors them to two places: a key-value file for the
 * records and a credential store for the secrets, joined by the account id as a decimal key.
 * bootstrapFromStorage fills the observables at start-up, and later changes alter memory first and
 * then call persist(), which rewrites both places whole. secretsUnread links loading and saving:
 * while it is set, persist() must first get the stored secrets back. Since the store is awaited,
 * other code can run in the middle of these methods.
 */
#include "services/account_session_service.h"

#include <QPointer>

#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"

namespace tolvane {
namespace {

const QString kSessions = QString::fromLatin1(AccountSessionService::kSessionsKey);
const QString kSecrets = QString::fromLatin1(AccountSessionService::kSecretsKey);

std::string idKey(qint64 id) { return std::to_string(id); }

std::optional<qint64> parseDecimal(const std::string& text) {
  bool ok = false;
  // The whole text must be a number that fits: 12a or an overflowing value gives nullopt, which
  // makes the loader skip that entry.
  const qint64 v = QString::fromStdString(text).toLongLong(&ok, 10);
  return ok ? std::optional<qint64>(v) : std::nullopt;
}

// A secret from the secrets object, else a non-empty one an earlier install left in the file entry.
std::string pickSecret(const Json& secrets, const Json& record, const char* name) {
  if (secrets.is_object()) {
    auto it = secrets.find(name);
    if (it != secrets.end() && it->is_string()) return it->get<std::string>();
  }
  auto it = record.find(name);
  if (it != record.end() && it->is_string()) return it->get<std::string>();
  return {};
}

bool holdsSecret(const Json& record) {
  for (const char* name : {"token", "softphone_password"}) {
    // An empty string does not count, because persist() leaves both fields in the file as empty
    // strings; counting them would cause a rewrite on each start.
    auto it = record.find(name);
    if (it != record.end() && it->is_string() && !it->get<std::string>().empty()) return true;
  }
  return false;
}

}  // namespace

AccountSessionService::AccountSessionService() = default;

AccountSessionService::AccountSessionService(CacheDatasource* datasource, CacheRepository* repository)
    : datasource_(datasource), repository_(repository) {}

AccountSessionService& AccountSessionService::instance() {
  return Registry::instance().service<AccountSessionService>();
}

CacheDatasource& AccountSessionService::store() const {
  return datasource_ ? *datasource_ : CacheDatasource::instance();
}

CacheRepository& AccountSessionService::repository() const {
  return repository_ ? *repository_ : CacheRepository::instance();
}

std::optional<UserModel> AccountSessionService::session(qint64 id) const {
  for (const auto& u : sessions.value()) {
    // Returns a copy, so the caller's record stays valid when the list changes during a later
    // wait.
    if (u.id == id) return u;
  }
  return std::nullopt;
}

std::optional<UserModel> AccountSessionService::activeUser() const {
  const auto id = activeUserId.value();
  return id ? session(*id) : std::nullopt;
}

std::optional<QString> AccountSessionService::activeApiToken() const {
  const auto user = activeUser();
  // An active session whose secret is missing gives an empty string here; nullopt means that there
  // is no active session at all.
  return user ? std::optional<QString>(user->apiToken) : std::nullopt;
}

bool AccountSessionService::needsAccountChoice() const {
  // True after the active account was removed while others remain, since removeSession picks no
  // successor.
  return !sessions.isEmpty() && !activeUserId.value().has_value();
}

// Once the credential store answers again, sessions loaded while it could not be read take back their stored
// secrets: only then may the secrets be written, or the stored ones would be replaced by blanks.
QCoro::Task<void> AccountSessionService::recoverUnreadSecrets() {
  // The guarded pointer turns null if the service is destroyed during the wait, so members are
  // touched only after checking it.
  QPointer<AccountSessionService> self(this);
  const std::optional<QString> text = co_await store().readSecure(kSecrets);
  if (!self) co_return;
  const QByteArray bytes = text ? text->toUtf8() : QByteArray();
  // With exceptions turned off, absent or malformed text gives a discarded value that is not an
  // object, and the loop then skips each session. A read that throws leaves this method earlier,
  // with secretsUnread still set.
  const Json stored = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  const QList<UserModel> list = sessions.value();
  for (qsizetype i = 0; i < list.size(); ++i) {
    const auto own = stored.is_object() ? stored.find(idKey(list.at(i).id)) : stored.end();
    if (!stored.is_object() || own == stored.end() || !own->is_object()) continue;
    UserModel user = list.at(i);
    const Json none = Json::object();
    // Only blank fields are filled, so a token obtained by a new sign-in since the load is not
    // overwritten by the older stored one.
    if (user.apiToken.isEmpty()) user.apiToken = QString::fromStdString(pickSecret(*own, none, "token"));
    if (user.softphonePassword.isEmpty())
      user.softphonePassword = QString::fromStdString(pickSecret(*own, none, "softphone_password"));
    sessions.replace(i, std::move(user));
  }
  secretsUnread.set(false);
}

QCoro::Task<void> AccountSessionService::persist() {
  // Throws while the store still cannot be read: nothing is written then.
  if (secretsUnread.value()) co_await recoverUnreadSecrets();
  Json accounts = Json::object();
  Json secrets = Json::object();
  for (const auto& u : sessions.value()) {
    Json record = u.toJson();
    // The record from toJson carries the secrets, so they are blanked before it goes into the
    // file's object; the real values go into the secrets object below.
    record["token"] = "";
    record["softphone_password"] = "";
    accounts[idKey(u.id)] = std::move(record);
    secrets[idKey(u.id)] = Json{{"token", u.apiToken.toStdString()},
                                {"softphone_password", u.softphonePassword.toStdString()}};
  }
  // Secrets first: a failure in between leaves the file naming sessions whose secrets are already stored,
  // never secrets lost with their session still listed.
  const QString secretsText = QString::fromStdString(secrets.dump());
  QPointer<AccountSessionService> self(this);
  co_await store().writeSecure(kSecrets, secretsText);
  // The service (and its store) may have gone while the keyring answered: the list it would write is gone too.
  if (!self) co_return;
  const auto active = activeUserId.value();
  // A missing active account is written as null, which loadFromDisk reads back as none because it
  // accepts only an integer or a decimal string.
  store().write(kSessions, Json{{"activeUserId", active ? Json(*active) : Json(nullptr)}, {"accounts", accounts}});
  store().flush();
}

QCoro::Task<void> AccountSessionService::addOrUpdateSession(UserModel user) {
  const auto& list = sessions.value();
  qsizetype at = -1;
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (list.at(i).id == user.id) at = i;
  }
  // Replacing in place keeps the account's position in the list. Memory already holds the change
  // when persist() runs, so a failed write throws to the caller but does not undo it.
  if (at >= 0) sessions.replace(at, std::move(user)); else sessions.append(std::move(user));
  co_await persist();
}

QCoro::Task<void> AccountSessionService::removeSession(qint64 id) {
  sessions.removeIf([id](const UserModel& u) { return u.id == id; });
  // Only the removed account's own activity is cleared: with 7 and 9 signed in and 7 active,
  // removing 9 leaves 7 active.
  if (activeUserId.value() == id) activeUserId.set(std::nullopt);
  co_await persist();
}

QCoro::Task<void> AccountSessionService::setActiveUser(qint64 id) {
  // An id without a session would leave activeUser() empty while needsAccountChoice() says that no
  // choice is needed, so it is refused.
  if (!session(id)) {
    logDebug(QStringLiteral("[AccountSession] setActiveUser ignored: unknown id ") + QString::number(id));
    co_return;
  }
  activeUserId.set(id);
  co_await persist();
  co_await mirrorActiveToLegacyCache();
}

QCoro::Task<void> AccountSessionService::clearAllSessions() {
  sessions.clear();
  activeUserId.set(std::nullopt);
  // The file entry goes before the secrets: if deleting the secrets fails, the next load finds no
  // sessions and never looks at them.
  store().remove(kSessions);
  store().flush();
  co_await store().deleteSecure(kSecrets);
}

QCoro::Task<void> AccountSessionService::mirrorActiveToLegacyCache() {
  const auto user = activeUser();
  if (!user) co_return;
  // The user was copied before the first wait, so the profile and the token written here belong to
  // the same account even if the active one changes in between.
  co_await repository().setUser(*user);
  co_await repository().setApiToken(user->apiToken);
}

QCoro::Task<void> AccountSessionService::clearLegacyActiveCache() {
  // Two separate try blocks, so that a failure to remove the user does not keep the token from
  // being blanked. Callers get no exception from either step.
  try {
    co_await repository().removeUser();
  } catch (const std::exception&) {
  }
  try {
    const QString empty;
    co_await repository().setApiToken(empty);
  } catch (const std::exception&) {
  }
}

QCoro::Task<void> AccountSessionService::loadFromDisk() {
  const auto stored = store().read(kSessions);
  // A missing or malformed entry means no accounts; bootstrapFromStorage then tries the older
  // single account.
  if (!stored || !stored->is_object()) {
    sessions.clear();
    activeUserId.set(std::nullopt);
    co_return;
  }
  sessions.clear();
  Json secrets = Json::object();
  bool unread = false;
  try {
    const std::optional<QString> text = co_await store().readSecure(kSecrets);
    if (text) {
      const QByteArray bytes = text->toUtf8();
      Json parsed = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
      // Unreadable JSON is treated as no secrets, without setting the unread flag; that flag is
      // only for a store that throws.
      if (parsed.is_object()) secrets = std::move(parsed);
    }
  } catch (const std::exception& e) {
    unread = true;
    logWarning(QStringLiteral("[AccountSession] Could not read session secrets"),
               {.error = QString::fromUtf8(e.what()), .showStack = false});
  }
  // Before the sessions change: whatever their change sets off must find the guard against writing blanks.
  secretsUnread.set(unread);

  bool fileHeldSecrets = false;
  QList<UserModel> loaded;
  auto accounts = stored->find("accounts");
  if (accounts != stored->end() && accounts->is_object()) {
    for (auto it = accounts->begin(); it != accounts->end(); ++it) {
      const auto id = parseDecimal(it.key());
      if (!id || !it.value().is_object()) continue;
      Json record = it.value();
      // Must look at the record before the two assignments below, which fill it with secrets from
      // the credential store and would make it seem that the file held them.
      fileHeldSecrets = fileHeldSecrets || holdsSecret(record);
      const Json* own = secrets.contains(it.key()) ? &secrets.at(it.key()) : nullptr;
      const Json none = Json::object();
      record["token"] = pickSecret(own ? *own : none, it.value(), "token");
      record["softphone_password"] = pickSecret(own ? *own : none, it.value(), "softphone_password");
      try {
        UserModel user = UserModel::fromJson(record);
        // The key decides the id, whatever the record says, so that the secrets looked up under
        // this key stay with their session.
        user.id = *id;
        // Different keys can parse to one id, such as 7 and 07; the later entry replaces the
        // earlier, which keeps ids unique in the list.
        loaded.removeIf([&](const UserModel& u) { return u.id == *id; });
        loaded.append(std::move(user));
      } catch (const std::exception& e) {
        logError(QStringLiteral("[AccountSession] Skip bad session ") + QString::number(*id),
                 {.error = QString::fromUtf8(e.what()), .showStack = false});
      }
    }
  }
  // Published in one step, and before the active id is checked below, since session() searches
  // this list.
  sessions.set(loaded);

  std::optional<qint64> active;
  auto activeValue = stored->find("activeUserId");
  if (activeValue != stored->end()) {
    if (activeValue->is_number_integer()) active = activeValue->get<qint64>();
    else if (activeValue->is_string()) active = parseDecimal(activeValue->get<std::string>());
  }
  // An id whose record was skipped or is missing becomes none, which leads to an account choice if
  // other sessions were loaded.
  activeUserId.set(active && session(*active) ? active : std::nullopt);

  // Moving secrets out of the file waits until the store can be read.
  if (fileHeldSecrets && !unread) co_await persist();
}

QCoro::Task<void> AccountSessionService::migrateLegacySingleUser() {
  try {
    const QString userKey = QStringLiteral("user");
    const QString tokenKey = QStringLiteral("api_token");
    const auto userText = co_await store().readSecure(userKey);
    if (!userText) co_return;
    const QByteArray bytes = userText->toUtf8();
    const Json userJson = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!userJson.is_object()) co_return;
    const auto token = co_await store().readSecure(tokenKey);
    // Both the user and a non-empty token are required; a profile alone is not taken over as a
    // session.
    if (!token || token->isEmpty()) co_return;
    UserModel user = UserModel::fromJson(userJson);
    user.apiToken = *token;
    const qint64 id = user.id;
    sessions.removeIf([id](const UserModel& u) { return u.id == id; });
    sessions.append(std::move(user));
    // The migrated account becomes active at once, since it was the only one. The old entries are
    // not removed here.
    activeUserId.set(id);
    co_await persist();
    logDebug(QStringLiteral("[AccountSession] Migrated legacy single user id=") + QString::number(id));
  } catch (const std::exception& e) {
    logDebug(QStringLiteral("[AccountSession] No legacy user to migrate: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> AccountSessionService::bootstrapFromStorage() {
  co_await loadFromDisk();
  // Also reached when the file exists but none of its entries could be loaded.
  if (sessions.isEmpty()) co_await migrateLegacySingleUser();
}

QString AccountSessionService::lineLabelForIncomingNotification(qint64 id) const {
  if (const auto user = session(id)) {
    // The first non-empty of name, email and extension route is used; an unknown id, or an account
    // with all three blank, gives a label such as Account 12.
    for (const QString& candidate : {user->name, user->email, user->extensionRoute}) {
      if (!candidate.isEmpty()) return candidate;
    }
  }
  return QStringLiteral("Account ") + QString::number(id);
}

}  // namespace tolvane

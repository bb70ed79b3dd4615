/*
 * Keeps the sign-in secrets as text entries in the credential store and turns its failures into
 * translated DataExceptions or, for the saved accounts, into a fallback on the file's list.
 * Accounts and credentials travel as JSON text: pairJson builds it on the way out, parseText and
 * parseSavedAccounts check it on the way back. A change to the saved accounts reads the whole
 * list, edits it and writes it whole. The SIP instance id is no secret here and stays in the
 * key-value file.
 */
#include "cache/cache_repository.h"

#include "base/random.h"
#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"

namespace tolvane {
namespace {

// A secret has the same name in the credential store and in the file, which is how readSecure
// finds an old file copy to move. Renaming a key would strand what is stored under it.
const QString kApiToken = QStringLiteral("api_token");
const QString kUser = QStringLiteral("user");
const QString kSavedAccounts = QStringLiteral("saved_accounts");
const QString kCredentials = QStringLiteral("credentials");
const QString kSipInstanceId = QStringLiteral("sip_instance_id");

DataException failure(const char* key) { return DataException(translate(QString::fromUtf8(key)), -1); }

// The field names must match those parseSavedAccounts looks up, or saved pairs would be skipped on
// reading.
Json pairJson(const SavedAccount& a) {
  return Json{{"email", a.email.toStdString()}, {"password", a.password.toStdString()}};
}

Json parseText(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // With exceptions off, malformed text gives a discarded value instead of a throw, so callers
  // must check for it or pass it through parseSavedAccounts.
  return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

}  // namespace

CacheRepository& CacheRepository::instance() { return Registry::instance().service<CacheRepository>(); }

QCoro::Task<void> CacheRepository::setApiToken(QString token) {
  try {
    co_await store().writeSecure(kApiToken, token);
  } catch (const std::exception&) {
    throw failure("Something went wrong");
  }
}

QCoro::Task<std::optional<QString>> CacheRepository::getApiToken() {
  try {
    // The await has to stay inside the try, because the task's exception is rethrown there. A
    // token that was never stored is no failure and comes back as nullopt.
    co_return co_await store().readSecure(kApiToken);
  } catch (const std::exception&) {
    throw failure("Data not found");
  }
}

QCoro::Task<void> CacheRepository::setUser(UserModel user) {
  try {
    const QString text = jsonText(user.toJson());
    co_await store().writeSecure(kUser, text);
  } catch (...) {
    throw failure("Something went wrong");
  }
}

QCoro::Task<void> CacheRepository::removeUser() {
  try {
    co_await store().deleteSecure(kUser);
  } catch (const std::exception&) {
    throw failure("Something went wrong");
  }
}

// Skips bad items instead of rejecting the list: [{"email":"a","password":"b"},{"email":"c"},5]
// gives one account, and a value that is no array gives none.
QList<SavedAccount> CacheRepository::parseSavedAccounts(const Json& value) {
  QList<SavedAccount> out;
  if (!value.is_array()) return out;
  for (const Json& item : value) {
    if (!item.is_object()) continue;
    auto email = item.find("email");
    auto password = item.find("password");
    if (email == item.end() || password == item.end() || !email->is_string() || !password->is_string()) continue;
    out.append({QString::fromStdString(email->get<std::string>()), QString::fromStdString(password->get<std::string>())});
  }
  return out;
}

QCoro::Task<void> CacheRepository::writeSavedAccounts(const QList<SavedAccount>& accounts) {
  Json list = Json::array();
  for (const auto& a : accounts) list.push_back(pairJson(a));
  // The list becomes text before the first suspension, since `accounts` is a reference and is not
  // used after it.
  const QString text = jsonText(list);
  co_await store().writeSecure(kSavedAccounts, text);
  // Reached only once the credential store took the list; a throw above leaves the file as it was.
  if (store().read(kSavedAccounts)) {
    store().remove(kSavedAccounts);
    store().flush();
  }
}

QCoro::Task<QList<SavedAccount>> CacheRepository::getSavedAccounts() {
  // Must come before readSecure, which drops the file's copy when the credential store already
  // holds the key.
  const auto legacyValue = store().read(kSavedAccounts);
  const QList<SavedAccount> legacy = legacyValue ? parseSavedAccounts(*legacyValue) : QList<SavedAccount>{};
  try {
    QList<SavedAccount> secure;
    const std::optional<QString> text = co_await store().readSecure(kSavedAccounts);
    if (text) {
      const Json parsed = parseText(*text);
      // Lands in the handler below, so a damaged entry is answered with the file's list and is not
      // overwritten here.
      if (parsed.is_discarded()) throw std::runtime_error("saved accounts are not JSON");
      secure = parseSavedAccounts(parsed);
    }
    if (legacy.isEmpty()) co_return secure;
    QList<SavedAccount> merged;
    // The credential store wins for an email in both lists, and accounts found only in the file go
    // first: file [a, b] and store [b, c] give [a, b, c] with the store's password for b.
    for (const auto& a : legacy) {
      const bool known = std::any_of(secure.begin(), secure.end(), [&](const SavedAccount& s) { return s.email == a.email; });
      if (!known) merged.append(a);
    }
    merged += secure;
    co_await writeSavedAccounts(merged);
    co_return merged;
  } catch (const std::exception&) {
    co_return legacy;
  }
}

QCoro::Task<void> CacheRepository::saveAccount(QString email, QString password) {
  QList<SavedAccount> accounts = co_await getSavedAccounts();
  // The comparison is case-sensitive, so two spellings of one address count as two accounts.
  accounts.removeIf([&](const SavedAccount& a) { return a.email == email; });
  accounts.append({email, password});
  co_await writeSavedAccounts(accounts);
}

QCoro::Task<void> CacheRepository::removeAccount(QString email) {
  QList<SavedAccount> accounts = co_await getSavedAccounts();
  // An unknown email still causes a rewrite of the same list, and removing the last account stores
  // an empty array, not a missing entry.
  accounts.removeIf([&](const SavedAccount& a) { return a.email == email; });
  co_await writeSavedAccounts(accounts);
}

QCoro::Task<void> CacheRepository::setCredentials(QString email, QString password) {
  try {
    const SavedAccount pair{email, password};
    const QString text = jsonText(pairJson(pair));
    co_await store().writeSecure(kCredentials, text);
  } catch (const std::exception&) {
    throw failure("Something went wrong");
  }
}

QCoro::Task<SavedAccount> CacheRepository::getCredentials() {
  std::optional<QString> text;
  try {
    text = co_await store().readSecure(kCredentials);
  } catch (const std::exception&) {
    throw failure("Data not found");
  }
  if (text) {
    const Json parsed = parseText(*text);
    // Wrapping the object in an array reuses the list's field checks. Malformed text or a missing
    // field gives an empty list and falls through to the throw below.
    const QList<SavedAccount> pair = parseSavedAccounts(Json::array({parsed}));
    if (!pair.isEmpty()) co_return pair.first();
  }
  throw failure("Data not found");
}

QCoro::Task<void> CacheRepository::moveLegacySecrets() {
  for (const QString& key : {kUser, kApiToken, kCredentials}) {
    // Keys absent from the file cost no keyring request.
    if (!store().read(key)) continue;
    try {
      // The result is ignored because the read itself does the move. Catching inside the loop lets
      // the remaining keys go on after one is refused.
      co_await store().readSecure(key);
    } catch (const std::exception& e) {
      logWarning(QStringLiteral("[Cache] Could not move ") + key + QStringLiteral(" to the credential store: ") +
                     QString::fromUtf8(e.what()),
                 {.showStack = false});
    }
  }
  // The saved accounts merge with those the credential store holds already; a failure keeps the file's list.
  if (store().read(kSavedAccounts)) co_await getSavedAccounts();
  // getSavedAccounts swallows its failures, so a key still in the file is how a failed move shows.
  if (store().read(kSavedAccounts))
    logWarning(QStringLiteral("[Cache] Could not move saved_accounts to the credential store"), {.showStack = false});
}

QString CacheRepository::sipInstanceId() {
  // An empty string or a value of another type counts as absent and is replaced by a new id.
  if (auto stored = store().read(kSipInstanceId); stored && stored->is_string() && !stored->get<std::string>().empty()) {
    return QString::fromStdString(stored->get<std::string>());
  }
  const QString id = base::randomUuidText();
  store().write(kSipInstanceId, id.toStdString());
  return id;
}

}  // namespace tolvane

/*
 * Keeps the phone directory of one organisation in memory and answers from it which name belongs
 * to a number. The list is filled from the local store by hydrateFromStorage or from the backend
 * by refreshDirectory, and changed by upsertInDirectory after a save; each goes through
 * setDirectory, which drops the phone index, and then moves revision on. A change of organisation
 * is noticed through forgetOtherOrganization, which must run before the list is reused or
 * extended. Backend loads carry a ticket, so that a replaced load cannot overwrite newer data.
 */
#include "services/contacts/contacts_service.h"

#include "cache/cache_datasource.h"
#include "core/clock.h"
#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_datasource.h"
#include "models/contact_phone_utils.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/messaging/account_request.h"

namespace tolvane {
namespace {

const QString kTag = QStringLiteral("[ContactsService] ");

// No catch here: if one contact fails to read, the page and with it the whole load fail, whereas
// contactsFromOrgBlob skips just that contact.
QList<ContactModel> contactsOf(const Json& data) {
  QList<ContactModel> out;
  if (!data.is_array()) return out;
  out.reserve(static_cast<qsizetype>(data.size()));
  for (const Json& element : data)
    if (element.is_object()) out.append(ContactModel::fromJson(element));
  return out;
}

// A stored list: elements that are not objects or fail to read are skipped one by one.
QList<ContactModel> contactsFromOrgBlob(const Json& blob) {
  QList<ContactModel> out;
  if (!blob.is_array()) return out;
  // A directory holds thousands: growing the list one contact at a time copied it over and over.
  out.reserve(static_cast<qsizetype>(blob.size()));
  for (const Json& element : blob) {
    if (!element.is_object()) continue;
    try {
      out.append(ContactModel::fromJson(element));
    } catch (const std::exception&) {
    }
  }
  return out;
}

// The keys must stay those that ContactModel::fromJson reads, because contactsFromOrgBlob reads
// them back with it. Other fields of a contact are not kept in the store.
Json storedContact(const ContactModel& c) {
  Json j = Json::object();
  j["id"] = c.id;
  j["name"] = c.name.toStdString();
  j["phone_number"] = c.phoneNumber.toStdString();
  j["organization_id"] = c.organizationId;
  j["user_id"] = c.userId;
  j["did_id"] = c.didId;
  j["email"] = c.email.toStdString();
  return j;
}

// The stored object with an "orgs" object, both made anew when absent or of another type.
std::pair<Json, Json> storedOrgs() {
  Json root = CacheDatasource::instance().read(QString::fromLatin1(ContactsService::kStoreKey)).value_or(Json());
  if (!root.is_object()) root = Json::object();
  Json orgs = root.contains("orgs") && root["orgs"].is_object() ? root["orgs"] : Json::object();
  return {std::move(root), std::move(orgs)};
}

}  // namespace

ContactsService& ContactsService::instance() { return Registry::instance().service<ContactsService>(); }

std::optional<qint64> ContactsService::organizationInForce() {
  // AuthService's user decides; the account session is asked only when that service is not
  // registered or has no user.
  if (auto* auth = Registry::instance().find<AuthService>())
    if (const auto& user = auth->user.value()) return user->organizationId;
  if (auto* sessions = Registry::instance().find<AccountSessionService>())
    if (const auto active = sessions->activeUser()) return active->organizationId;
  return std::nullopt;
}

bool ContactsService::isFresh() const {
  // An empty directory is not fresh even right after a load, so it is asked for again; the age
  // must be strictly below kFreshForMs.
  return loadedAtMs_ && !directory_.isEmpty() && Clock::current().elapsedMs() - *loadedAtMs_ < kFreshForMs;
}

void ContactsService::setDirectory(QList<ContactModel> contacts, std::optional<qint64> organizationId) {
  directory_ = std::move(contacts);
  directoryOrg_ = organizationId;
  // The index was built from the old list and would go on answering with its contacts. The load
  // time and revision are left to the caller.
  index_.reset();
}

void ContactsService::forgetOtherOrganization(std::optional<qint64> organizationId) {
  // Acts only when both sides are known and differ: a directory of organisation 5 is dropped when
  // 8 comes into force, but kept when none is known.
  if (!organizationId || !directoryOrg_ || *directoryOrg_ == *organizationId) return;
  invalidateMemoryCache();
  // A load of the organisation left behind must not land in the new one's directory.
  running_.reset();
}

QCoro::Task<> ContactsService::ensureDirectoryLoaded(bool forceRefresh) {
  // This comes first because it may empty the directory and clear hydrated_, which the next line
  // tests.
  forgetOtherOrganization(organizationInForce());
  if (!hydrated_ || directory_.isEmpty()) co_await hydrateFromStorage();
  // Tested after hydration, which sets no load time: stored contacts are there to be shown at
  // once, yet the refresh still runs.
  if (!forceRefresh && isFresh()) co_return;
  co_await refreshDirectory();
}

QCoro::Task<> ContactsService::refreshDirectory() {
  const auto organizationId = organizationInForce();
  if (!organizationId) co_return;
  forgetOtherOrganization(organizationId);
  if (running_ && running_->organizationId == *organizationId) {
    // A copy is awaited because running_ may be reset or replaced during the wait.
    const Completion shared = running_->done;
    co_await shared;
    co_return;
  }
  const Completion done;
  // Set before the wait, so that a second caller finds this load and shares it instead of starting
  // its own.
  running_ = Load{*organizationId, ++loads_, done};
  co_await loadDirectory(*organizationId, running_->ticket, done);
}

QCoro::Task<> ContactsService::loadDirectory(qint64 organizationId, quint64 ticket, Completion done) {
  try {
    QList<ContactModel> fetched = co_await fetchAllContacts(organizationId);
    // Say load 3 is for organisation 5 and load 4 for organisation 8 has replaced it: load 3 finds
    // ticket 4 here and its contacts are thrown away.
    if (running_ && running_->ticket == ticket) {
      setDirectory(ContactPhoneUtils::dedupeContacts(fetched), organizationId);
      loadedAtMs_ = Clock::current().elapsedMs();
      revision.set(revision.value() + 1);
      persistDirectory();
    }
  } catch (const std::exception& error) {
    // The old directory and its load time stay, so known names remain available and a later call
    // tries again once they are stale.
    logWarning(kTag + QStringLiteral("Failed to refresh contact directory: ") + describeException(error));
  }
  if (running_ && running_->ticket == ticket) running_.reset();
  // Reached after success, failure and replacement alike; without it the callers sharing this load
  // would go on waiting.
  done.complete();
}

QCoro::Task<QList<ContactModel>> ContactsService::fetchAllContacts(qint64 organizationId) {
  // Collected apart from directory_, so a failure on a later page leaves the present directory
  // whole.
  QList<ContactModel> all;
  for (int page = 1; page <= kMaxPages; ++page) {
    const auto reply = co_await fetchPage(organizationId, page);
    const QList<ContactModel> contacts = reply.data.value_or(QList<ContactModel>());
    all.append(contacts);
    // A lastPage of 2 means pages 1 and 2. A first reply without paging data is taken as the
    // complete list.
    if (reply.meta ? page >= reply.meta->lastPage : (page == 1 || contacts.isEmpty())) break;
  }
  co_return all;
}

QCoro::Task<BaseResponseModel<QList<ContactModel>>> ContactsService::fetchPage(qint64 organizationId, int page) {
  const QString path = ApiConstants::forOrganization(ApiConstants::contacts(), organizationId);
  Json query = Json::object();
  query["page"] = page;
  const ApiResponse response = co_await ApiDatasource::instance().get(path, kActive, std::move(query));
  // An error rather than an empty page: otherwise a malformed reply could replace the directory
  // with a shorter one.
  if (!response.json.is_object()) throw DataException(translate(QStringLiteral("Could not get the correct response")));
  co_return BaseResponseModel<QList<ContactModel>>::fromJson(response.json, &contactsOf);
}

QCoro::Task<BaseResponseModel<QList<ContactModel>>> ContactsService::getContacts(int page) {
  const auto organizationId = organizationInForce();
  if (!organizationId) throw DataException(translate(QStringLiteral("Something went wrong")));
  co_return co_await fetchPage(*organizationId, page);
}

QCoro::Task<> ContactsService::hydrateFromStorage(std::optional<qint64> organizationId) {
  hydrated_ = true;
  if (!directory_.isEmpty()) co_return;
  // Without an organisation there is nothing to pick: another organisation's names are never shown.
  const auto organization = organizationId ? organizationId : organizationInForce();
  if (!organization) co_return;
  try {
    const auto [root, orgs] = storedOrgs();
    const std::string key = QString::number(*organization).toStdString();
    // orgs is const here, and indexing a const JSON object with a missing key is undefined, so the
    // key must be tested first.
    if (!orgs.contains(key)) co_return;
    const QList<ContactModel> contacts = contactsFromOrgBlob(orgs[key]);
    if (contacts.isEmpty() || !directory_.isEmpty()) co_return;
    setDirectory(ContactPhoneUtils::dedupeContacts(contacts), organization);
    revision.set(revision.value() + 1);
  } catch (const std::exception& error) {
    logWarning(kTag + QStringLiteral("Failed to hydrate contact directory: ") + describeException(error));
  }
}

void ContactsService::persistDirectory() {
  if (!directoryOrg_ || *directoryOrg_ < 0) return;
  try {
    // Read afresh so that the lists of other organisations and the other members of the root are
    // written back unchanged.
    auto [root, orgs] = storedOrgs();
    Json list = Json::array();
    for (const ContactModel& c : directory_) list.push_back(storedContact(c));
    orgs[QString::number(*directoryOrg_).toStdString()] = std::move(list);
    root["orgs"] = std::move(orgs);
    CacheDatasource::instance().write(QString::fromLatin1(kStoreKey), std::move(root));
  } catch (const std::exception& error) {
    logWarning(kTag + QStringLiteral("Failed to persist contact directory: ") + describeException(error));
  }
}

const QHash<QString, ContactModel>& ContactsService::phoneIndex() const {
  // Built on the first lookup after a change; the reference returned is good until the next
  // setDirectory.
  if (!index_) index_ = ContactPhoneUtils::indexByPhone(directory_);
  return *index_;
}

std::optional<ContactModel> ContactsService::findCachedByPhone(const std::optional<QString>& number) const {
  if (!number || number->trimmed().isEmpty() || directory_.isEmpty()) return std::nullopt;
  const QString digits = normalizedPhoneDigits(*number);
  if (digits.isEmpty()) return std::nullopt;
  const auto& index = phoneIndex();
  const auto it = index.constFind(digits);
  return it == index.constEnd() ? std::nullopt : std::optional<ContactModel>(*it);
}

std::optional<QString> ContactsService::cachedDisplayName(const std::optional<QString>& number) const {
  const auto contact = findCachedByPhone(number);
  if (!contact) return std::nullopt;
  const QString name = contact->name.trimmed();
  // A contact saved under its own number has no real name; giving none lets the caller use its
  // fallback.
  if (!ContactPhoneUtils::isUsableDisplayName(name) || phoneNumberMatches(name, contact->phoneNumber) ||
      phoneNumberMatches(name, *number))
    return std::nullopt;
  return name;
}

std::optional<QString> ContactsService::resolveDisplayName(const std::optional<QString>& number,
                                                           const std::optional<QString>& fallbackName) const {
  // The directory wins over the fallback, which must pass similar tests: usable, and not just the
  // number again.
  if (const auto cached = cachedDisplayName(number)) return cached;
  if (!fallbackName) return std::nullopt;
  const QString fallback = fallbackName->trimmed();
  if (!ContactPhoneUtils::isUsableDisplayName(fallback)) return std::nullopt;
  // A blank number is no number: two texts without digits would "match".
  const bool hasNumber = number && !number->trimmed().isEmpty();
  if (hasNumber && phoneNumberMatches(fallback, *number)) return std::nullopt;
  return fallback;
}

QCoro::Task<std::optional<QString>> ContactsService::resolveDisplayNameAsync(QString number,
                                                                           std::optional<QString> fallbackName) {
  if (directory_.isEmpty()) co_await hydrateFromStorage();
  // The refresh is forced exactly when the directory is stale, so an unknown number in a fresh
  // directory costs no request.
  if (!cachedDisplayName(number)) co_await ensureDirectoryLoaded(!isFresh());
  co_return resolveDisplayName(number, fallbackName);
}

QCoro::Task<std::optional<QString>> ContactsService::resolveDisplayNameForNotification(
    QString number, std::optional<QString> fallbackName, std::optional<qint64> organizationId) {
  if (directory_.isEmpty()) co_await hydrateFromStorage(organizationId);
  // A lambda because directoryOrg_ can change during the waits; it is asked again after the load.
  const auto directoryCounts = [&] { return !organizationId || directoryOrg_ == organizationId; };
  if (directoryCounts())
    if (auto cached = cachedDisplayName(number)) co_return cached;
  // Only the organisation in force is ever loaded; another account's toast keeps its own fallback.
  if (!organizationId || organizationId == organizationInForce()) {
    const Completion finished;
    // The timer and the load race to complete finished: false means time ran out, and the
    // notification goes on with what is known by then.
    const TimerId timer = Clock::current().schedule(kNotificationWaitMs, [finished] { finished.complete(false); });
    // No captures, because this closure is gone after the call while its coroutine may still be
    // suspended; the arguments are copied into the coroutine and live on.
    [[maybe_unused]] auto loading = [](ContactsService* self, bool force, Completion finished) -> QCoro::Task<> {
      co_await self->ensureDirectoryLoaded(force);
      finished.complete(true);
    }(this, directory_.isEmpty(), finished);
    if (!(co_await finished).toBool())
      logWarning(kTag + QStringLiteral("Contact lookup timed out for notification"));
    else
      Clock::current().cancel(timer);
  }
  // The number is withheld so that a directory of another organisation is not searched and just
  // the fallback is considered.
  if (!directoryCounts()) co_return resolveDisplayName(QString(), fallbackName);
  co_return resolveDisplayName(number, fallbackName);
}

QCoro::Task<std::optional<ContactModel>> ContactsService::save(QByteArray verb, QString path, QString name,
                                                               QString phoneNumber, qint64 userId, qint64 didId) {
  Json body = Json::object();
  body["name"] = name.toStdString();
  body["phone_number"] = phoneNumber.toStdString();
  body["user_id"] = userId;
  body["did_id"] = didId;
  body["active"] = true;
  ApiResponse response;
  if (verb == "PUT") {
    response = co_await ApiDatasource::instance().put(path, std::move(body));
  } else {
    ApiBody data = std::move(body);
    response = co_await ApiDatasource::instance().post(path, std::move(data));
  }
  if (!response.json.is_object()) co_return std::nullopt;
  const auto data = response.json.find("data");
  if (data == response.json.end() || !data->is_object()) co_return std::nullopt;
  ContactModel saved = ContactModel::fromJson(*data);
  upsertInDirectory(saved);
  co_return saved;
}

QCoro::Task<std::optional<ContactModel>> ContactsService::createContact(qint64 didId, QString name,
                                                                        QString phoneNumber, qint64 userId) {
  co_return co_await save("POST", ApiConstants::contacts(), name, phoneNumber, userId, didId);
}

QCoro::Task<std::optional<ContactModel>> ContactsService::updateContact(qint64 contactId, qint64 didId, QString name,
                                                                        QString phoneNumber, qint64 userId) {
  co_return co_await save("PUT", ApiConstants::contacts() + QLatin1Char('/') + QString::number(contactId), name,
                          phoneNumber, userId, didId);
}

void ContactsService::upsertInDirectory(const ContactModel& contact) {
  const auto organizationId = organizationInForce();
  // Must precede the copy, or the new contact would be added to another organisation's list.
  forgetOtherOrganization(organizationId);
  QList<ContactModel> copy = directory_;
  // The id is tried first, so contact 7 with a new number still replaces its old entry; the phone
  // match then catches an entry for that number under another id.
  auto found = std::find_if(copy.begin(), copy.end(), [&](const ContactModel& c) { return c.id == contact.id; });
  if (found == copy.end())
    found = std::find_if(copy.begin(), copy.end(),
                         [&](const ContactModel& c) { return phoneNumberMatches(c.phoneNumber, contact.phoneNumber); });
  if (found != copy.end())
    *found = contact;
  else
    copy.append(contact);
  setDirectory(ContactPhoneUtils::dedupeContacts(copy), directoryOrg_ ? directoryOrg_ : organizationId);
  if (!loadedAtMs_) loadedAtMs_ = Clock::current().elapsedMs();
  revision.set(revision.value() + 1);
  persistDirectory();
}

void ContactsService::clearDirectory() {
  // Memory goes first and outside the try, so the names are gone even if the store cannot be
  // removed.
  invalidateMemoryCache();
  try {
    CacheDatasource::instance().remove(QString::fromLatin1(kStoreKey));
  } catch (const std::exception&) {
  }
}

void ContactsService::invalidateMemoryCache() {
  setDirectory({}, std::nullopt);
  loadedAtMs_.reset();
  hydrated_ = false;
  revision.set(revision.value() + 1);
}

QCoro::Task<> ContactsService::clearPersistedOrganization(qint64 organizationId) {
  try {
    const auto stored = CacheDatasource::instance().read(QString::fromLatin1(kStoreKey));
    // Without this check the write below would create a store where there was none.
    if (!stored || !stored->is_object()) co_return;
    auto [root, orgs] = storedOrgs();
    // Erasing a key that is not there does nothing. The directory in memory is left as it is;
    // invalidateMemoryCache is what empties that.
    orgs.erase(QString::number(organizationId).toStdString());
    root["orgs"] = std::move(orgs);
    CacheDatasource::instance().write(QString::fromLatin1(kStoreKey), std::move(root));
  } catch (const std::exception& error) {
    logWarning(kTag + QStringLiteral("Failed to clear org contact directory: ") + describeException(error));
  }
}

InboxContext directoryNaming(std::optional<qint64> activeUserId) {
  InboxContext context;
  context.activeUserId = activeUserId;
  // Looks the service up when called and answers from memory, so it does not wait for a load.
  context.resolveDisplayName = [](const std::optional<QString>& number, const std::optional<QString>& fallback) {
    return ContactsService::instance().resolveDisplayName(number, fallback);
  };
  return context;
}

}  // namespace tolvane

/*
 * Loads the message, voicemail and call-record lists of an account and updates single records,
 * with the role permission checked before a list request goes out. Conversation lists share one
 * loader; for a named account it runs inside a wrapper that keeps failures in backoff_ and
 * rethrows them until their delay has passed. Call records are filtered by the active user, with
 * one unfiltered retry after a server error. The lookup by number starts such a request for each
 * written form of the number, waits for them all and merges the answers by record id.
 */
#include "services/messaging/inbox_service.h"

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "core/registry.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_error.h"
#include "data_sources/api_hooks.h"
#include "data_sources/api_datasource.h"
#include "services/messaging/account_request.h"

#include <QMap>

#include <algorithm>
#include <exception>
#include <functional>

namespace tolvane {
namespace {

// Used twice in the call-record lookup: as the limit of each request and as the cut after merging.
// Four written forms can therefore bring in up to 200 records, of which 50 are kept.
constexpr int kByNumberLimit = 50;

const QString kSmsRead = QStringLiteral("sms.read");
const QString kTeamChatRead = QStringLiteral("teamchat.read");
const QString kVoicemailRead = QStringLiteral("voicemail.read");
const QString kCdrRead = QStringLiteral("cdr.read");

std::string text(const QString& s) { return s.toStdString(); }

// Strips spaces, brackets and dashes but keeps a plus: "+1 (555) 010-2000" becomes "+15550102000",
// where digitsOnly gives "15550102000".
QString dialableCharacters(const QString& number) {
  QString out;
  for (const QChar c : number)
    if (c.isDigit() || c == QLatin1Char('+')) out.append(c);
  return out;
}

QString digitsOnly(const QString& number) {
  QString out;
  for (const QChar c : number)
    if (c.isDigit()) out.append(c);
  return out;
}

// None when no account access is registered or no account is active; getOwnCdrs then sends its
// request without a user filter.
std::optional<qint64> activeUserId() {
  if (auto* access = Registry::instance().find<ApiAccountAccess>())
    if (auto id = access->activeAccountId()) return *id;
  return std::nullopt;
}

// The user's own call records; an unfiltered retry only when the backend failed on the filter itself
// (a refused token, a missing permission or a time-out would fail the same way again).
QCoro::Task<BaseResponseModel<QList<CdrModel>>> getOwnCdrs(Json query) {
  // Read once, before the first await, so the filter and the parser below work with the same user
  // even if the active account changes while the request runs.
  const std::optional<qint64> userId = activeUserId();
  ApiDatasource& api = ApiDatasource::instance();
  const QString path = ApiConstants::cdr();
  std::optional<ApiResponse> response;
  if (userId) {
    Json filtered = query;
    filtered["filter[user_id]"] = "eq:" + std::to_string(*userId);
    try {
      response = co_await api.get(path, kActive, filtered);
    } catch (const DataException& e) {
      // Only a server error leaves `response` empty and lets the code go on to the retry. The
      // retry stands after the handler because C++ does not allow co_await inside a catch block.
      if (!isServerError(e)) throw;
    }
  }
  // Reached without a response in two cases: there is no active user, or the filtered request met
  // a server error. A failure of this request goes to the caller.
  if (!response) response = co_await api.get(path, kActive, query);
  co_return BaseResponseModel<QList<CdrModel>>::fromJson(
      response->json, [userId](const Json& data) { return CdrModel::listFromJson(data, userId); });
}

// Each request of a set completes (or fails) on its own; failures are raised once all have ended.
struct CdrOutcome {
  // After settle exactly one of the two fields is set.
  std::optional<BaseResponseModel<QList<CdrModel>>> reply;
  std::exception_ptr failure;
};

// Turns an exception into a value, so awaiting the result does not throw and getCdrsByPhoneNumber
// can wait for every request before it reports a failure.
QCoro::Task<CdrOutcome> settle(QCoro::Task<BaseResponseModel<QList<CdrModel>>> task) {
  CdrOutcome outcome;
  try {
    outcome.reply = co_await std::move(task);
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  co_return outcome;
}

// The creation time decides, then the start of the call; a record with neither sorts by a default
// DateTime.
DateTime newestFirstKey(const CdrModel& c) {
  if (c.createdAt) return *c.createdAt;
  if (c.callStartTime) return *c.callStartTime;
  return DateTime();
}

// A 2xx status is enough, whatever the body says. Otherwise the body must be an object whose
// "success" is the boolean true; a string "true" does not count.
bool isSuccess(const ApiResponse& response) {
  if (response.code && *response.code >= 200 && *response.code <= 299) return true;
  const Json& body = response.json;
  if (!body.is_object()) return false;
  auto it = body.find("success");
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

// A conversation list of an account, newest activity first, without the conversations `keep` refuses.
template <typename T>
QCoro::Task<BaseResponseModel<QList<T>>> conversationList(std::optional<UserModel> account, QString permission,
                                                          QString activePath, int limit, bool (*keep)(const T&)) {
  const AccountRequest request(account);
  if (!request.permits(permission)) co_return emptyListReply<T>();
  const Json query = {{"sort", "-last_message_at"}, {"limit", limit}};
  const ApiResponse response = co_await ApiDatasource::instance().get(request.path(activePath), request.options(), query);
  auto reply = listReply<T>(response.json, &T::fromJson);
  // The server applies `limit` before this removal, so the list can come back shorter than `limit`
  // although more conversations exist. A reply without data stays without data.
  if (reply.data) reply.data->removeIf([keep](const T& c) { return !keep(c); });
  co_return reply;
}

// Which account a list load is for, beside its path: each account's loads back off on their own.
QString loadKey(const QString& path, qint64 accountId) { return path + QLatin1Char('|') + QString::number(accountId); }

// A list load that keeps its failure for a while instead of being sent again (LoadBackoff).
template <typename T>
QCoro::Task<T> backingOff(LoadBackoff& backoff, QString key, std::function<QCoro::Task<T>()> load) {
  // Checked before load() is called, so during the delay no request is made. `key` and `load` are
  // held by value in the coroutine; `backoff` is a reference and must outlive the wait.
  if (const std::exception_ptr waiting = backoff.waitingFailure(key)) std::rethrow_exception(waiting);
  std::exception_ptr failure;
  try {
    T result = co_await load();
    backoff.succeeded(key);
    co_return result;
  } catch (...) {
    failure = std::current_exception();
  }
  // Recorded before the rethrow, so the next call with this key finds the failure. The caller gets
  // the original exception, not a wrapped one.
  backoff.failed(key, failure);
  std::rethrow_exception(failure);
}

}  // namespace

InboxService& InboxService::instance() { return Registry::instance().service<InboxService>(); }

QCoro::Task<BaseResponseModel<QList<SmsModel>>> InboxService::getSms(std::optional<UserModel> account, int limit) {
  using Reply = BaseResponseModel<QList<SmsModel>>;
  // Captured by value, since this function is no coroutine: it hands back the task and returns,
  // while the closure moves into backingOff.
  auto load = [account, limit] {
    return conversationList<SmsModel>(account, kSmsRead, ApiConstants::sms(), limit,
                                      [](const SmsModel& c) { return c.lastMessage.has_value(); });
  };
  if (!account) return load();
  // SMS and team chat lists share backoff_; the path in the key keeps a failure of one from
  // holding back the other for the same account.
  return backingOff<Reply>(backoff_, loadKey(ApiConstants::sms(), account->id), std::move(load));
}

QCoro::Task<BaseResponseModel<QList<TeamChatModel>>> InboxService::getTeamChats(std::optional<UserModel> account,
                                                                                int limit) {
  using Reply = BaseResponseModel<QList<TeamChatModel>>;
  auto load = [account, limit] {
    return conversationList<TeamChatModel>(account, kTeamChatRead, ApiConstants::teamChats(), limit,
                                           [](const TeamChatModel& c) { return c.isGroup || c.lastMessage.has_value(); });
  };
  if (!account) return load();
  return backingOff<Reply>(backoff_, loadKey(ApiConstants::teamChats(), account->id), std::move(load));
}

QCoro::Task<BaseResponseModel<QList<VoicemailModel>>> InboxService::getVoicemails(int limit) {
  if (!AccountRequest().permits(kVoicemailRead)) co_return emptyListReply<VoicemailModel>();
  const Json query = {{"sort", "-created_at"}, {"limit", limit}};
  const ApiResponse response = co_await ApiDatasource::instance().get(ApiConstants::voicemails(), kActive, query);
  co_return listReply<VoicemailModel>(response.json, &VoicemailModel::fromJson);
}

QCoro::Task<BaseResponseModel<QList<CdrModel>>> InboxService::getCdrs(int limit) {
  if (!AccountRequest().permits(kCdrRead)) co_return emptyListReply<CdrModel>();
  const Json query = {{"sort", "-created_at"}, {"limit", limit}};
  co_return co_await getOwnCdrs(query);
}

QCoro::Task<BaseResponseModel<QList<VoicemailModel>>> InboxService::getVoicemailsByPhoneNumber(QString phoneNumber) {
  if (!AccountRequest().permits(kVoicemailRead)) co_return emptyListReply<VoicemailModel>();
  // Only one form of the number is asked for here, unlike the call records, which are looked up
  // under several.
  const Json query = {{"filter[phone_number]", "eq:" + text(dialableCharacters(phoneNumber))},
                      {"sort", "-created_at"},
                      {"limit", kByNumberLimit}};
  const ApiResponse response = co_await ApiDatasource::instance().get(ApiConstants::voicemails(), kActive, query);
  co_return listReply<VoicemailModel>(response.json, &VoicemailModel::fromJson);
}

// "+1 555 010 2000" gives +15550102000, 15550102000 and 5550102000. "(555) 010-2000" gives
// 5550102000, +5550102000, 15550102000 and +15550102000. Numbers that are neither 10 digits long
// nor 11 with a leading 1 get no country-code forms.
QStringList InboxService::cdrPhoneFilterVariants(const QString& phoneNumber) {
  QStringList variants;
  const auto add = [&](const QString& v) {
    // Each variant costs a request in getCdrsByPhoneNumber, so a repeated form would fetch the
    // same records twice.
    if (!v.isEmpty() && !variants.contains(v)) variants.append(v);
  };
  const QString p = dialableCharacters(phoneNumber);
  const QString d = digitsOnly(phoneNumber);
  add(p);
  if (!d.isEmpty()) {
    add(d);
    add(QLatin1Char('+') + d);
    if (d.size() == 11 && d.startsWith(QLatin1Char('1'))) {
      add(d.mid(1));
      add(QStringLiteral("+1") + d.mid(1));
    } else if (d.size() == 10) {
      add(QLatin1Char('1') + d);
      add(QStringLiteral("+1") + d);
    }
  }
  return variants;
}

QCoro::Task<BaseResponseModel<QList<CdrModel>>> InboxService::getCdrsByPhoneNumber(QString phoneNumber) {
  if (!AccountRequest().permits(kCdrRead)) co_return emptyListReply<CdrModel>();
  const QStringList variants = cdrPhoneFilterVariants(phoneNumber);
  // A caller text such as "anonymous" has neither digits nor a plus and leaves nothing to search
  // for.
  if (variants.isEmpty()) co_return emptyListReply<CdrModel>();

  std::vector<QCoro::Task<CdrOutcome>> running;  // all started before any is awaited
  for (const QString& variant : variants) {
    const Json query = {
        {"filter[phone_number]", "eq:" + text(variant)}, {"sort", "-created_at"}, {"limit", kByNumberLimit}};
    running.push_back(settle(getOwnCdrs(query)));
  }
  std::vector<CdrOutcome> outcomes;
  for (auto& task : running) outcomes.push_back(co_await std::move(task));
  // The first failure in variant order is thrown and the records of the other requests are
  // dropped. Past this loop every outcome holds a reply, which is why it is dereferenced unchecked
  // below.
  for (const auto& outcome : outcomes)
    if (outcome.failure) std::rethrow_exception(outcome.failure);

  BaseResponseModel<QList<CdrModel>> merged;
  // A record found under several forms is kept once, the copy from the later variant replacing the
  // earlier one. Records without an id cannot be matched and are left out.
  QMap<qint64, CdrModel> byId;
  for (const auto& outcome : outcomes) {
    const auto& reply = *outcome.reply;
    // One successful variant makes the merged reply successful. The last non-empty message wins,
    // while the first meta wins; that meta describes a single request, not the merged list.
    merged.success = merged.success || reply.success;
    if (!reply.message.isEmpty()) merged.message = reply.message;
    if (!merged.meta && reply.meta) merged.meta = reply.meta;
    if (!reply.data) continue;
    for (const CdrModel& record : *reply.data)
      if (record.id) byId.insert(*record.id, record);
  }
  QList<CdrModel> records = byId.values();
  // values() comes ordered by id, and the stable sort keeps that order for records with equal
  // times. The cut has to follow the sort, or it would drop records by id and not by age.
  std::stable_sort(records.begin(), records.end(), [](const CdrModel& a, const CdrModel& b) {
    return newestFirstKey(a).isAfter(newestFirstKey(b));
  });
  if (records.size() > kByNumberLimit) records.resize(kByNumberLimit);
  merged.data = records;
  co_return merged;
}

QCoro::Task<bool> InboxService::markVoicemailRead(qint64 voicemailId) {
  const ApiResponse response =
      co_await ApiDatasource::instance().patch(ApiConstants::voicemailMarkRead(voicemailId),
                                               Json::object());
  co_return isSuccess(response);
}

QCoro::Task<bool> InboxService::markAllVoicemailsRead(QString phoneNumber) {
  Json body = Json::object();
  body["phone_number"] = phoneNumber.toStdString();
  const ApiResponse response = co_await ApiDatasource::instance().post(ApiConstants::voicemailMarkAllRead(), std::move(body));
  co_return isSuccess(response);
}

QCoro::Task<std::optional<CdrModel>> InboxService::patchCdr(qint64 cdrId, std::optional<bool> starred,
                                                            std::optional<bool> spam) {
  if (!starred && !spam) co_return std::nullopt;
  Json body = Json::object();
  // A flag that was not given stays out of the body, which is different from false: `starred` =
  // false sends "is_starred": false, and no value sends nothing about it.
  if (starred) body["is_starred"] = *starred;
  if (spam) body["is_spam"] = *spam;
  const ApiResponse response =
      co_await ApiDatasource::instance().patch(ApiConstants::cdrDetail(cdrId), body);
  if (!response.json.is_object()) co_return std::nullopt;
  const auto data = response.json.find("data");
  if (data == response.json.end() || !data->is_object()) co_return std::nullopt;
  co_return CdrModel::fromJson(*data);
}

QCoro::Task<VoicemailMedia> InboxService::transcribeVoicemail(qint64 voicemailId, qint64 mediaId, bool force) {
  Json query = Json::object();
  if (force) query["force"] = "true";
  const ApiResponse response = co_await ApiDatasource::instance().post(
      ApiConstants::voicemailTranscribe(voicemailId, mediaId), {}, {}, {}, std::move(query));
  // Logs the message and builds the exception but does not throw it; each use needs its own
  // `throw`.
  const auto fail = [](QString message, int code) {
    logError(QStringLiteral("[InboxService] ") + message, {.showStack = false});
    return DataException(message, code);
  };
  const Json& reply = response.json;
  if (!reply.is_object()) throw fail(translate(QStringLiteral("transcriptionFailed")), -1);
  // A missing "success" reads as null, which is not equal to true, so it counts as a failure too.
  if (reply.value("success", Json()) != Json(true)) {
    const auto message = reply.find("message");
    // The server's own text is shown only when it is a non-empty string; otherwise the translated
    // general message stands in.
    const bool said = message != reply.end() && message->is_string() && !message->get<std::string>().empty();
    throw fail(said ? QString::fromStdString(message->get<std::string>()) : translate(QStringLiteral("transcriptionFailed")),
               response.code.value_or(-1));
  }
  const auto data = reply.find("data");
  if (data == reply.end() || !data->is_object())
    throw fail(translate(QStringLiteral("Could not get the correct response")), -1);
  // Two reply shapes are accepted: a "media" array inside data, whose first item is taken, or data
  // being the item itself. An empty array falls through to the second.
  const auto media = data->find("media");
  if (media != data->end() && media->is_array() && !media->empty() && media->front().is_object())
    co_return VoicemailMedia::fromJson(media->front());
  co_return VoicemailMedia::fromJson(*data);
}

}  // namespace tolvane

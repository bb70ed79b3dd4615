/*
 * Reads the JSON of account replies into `UserModel` values and copies JSON without its credential
 * members for logging. The sign-in reader is strict: a missing token or account ends in a
 * `DataException`. The office-choice reader is lenient: whatever the body lacks is filled from the
 * account as it was or from the requested id. The profile merge works on two accounts already
 * read. No state is shared, so the functions can be called in any order.
 */
#include "services/auth_replies.h"

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "models/base_response_model.h"
#include "models/json_read.h"

namespace tolvane::auth_replies {
namespace {

// An integer unchanged, another number cut to an integer, anything else as decimal text; none otherwise.
std::optional<qint64> readInt(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_number_integer()) return value->get<qint64>();
  if (value->is_number()) return static_cast<qint64>(value->get<double>());
  const QString text = value->is_string() ? QString::fromStdString(value->get<std::string>())
                                          : QString::fromStdString(value->dump());
  bool ok = false;
  // The whole text must be a decimal 64-bit number: "12" gives 12, while "12.5", "true" or a value
  // out of range gives none.
  const qint64 v = text.toLongLong(&ok, 10);
  return ok ? std::optional<qint64>(v) : std::nullopt;
}

bool isCredentialName(const std::string& name) {
  const QString lower = QString::fromStdString(name).toLower();
  for (const char* word : {"token", "password", "credential", "secret"}) {
    // A match anywhere in the lowered name is enough, so "apiToken" and "softphone_password" both
    // count.
    if (lower.contains(QLatin1String(word))) return true;
  }
  return false;
}

}  // namespace

Json withoutCredentials(const Json& json) {
  if (json.is_object()) {
    Json out = Json::object();
    for (auto it = json.begin(); it != json.end(); ++it) {
      // A matching name drops the member with everything below it; the others are copied
      // recursively, so nested objects and arrays are filtered too.
      if (!isCredentialName(it.key())) out[it.key()] = withoutCredentials(it.value());
    }
    return out;
  }
  if (json.is_array()) {
    Json out = Json::array();
    for (const Json& item : json) out.push_back(withoutCredentials(item));
    return out;
  }
  return json;
}

UserModel readLogin(const Json& body) {
  auto envelope = BaseResponseModel<UserModel>::fromJson(body, [](const Json& data) -> UserModel {
    const Json* token = json::find(data, "token");
    const Json* userJson = json::find(data, "user");
    // Checked before anything is parsed, as an account without its token could not make signed-in
    // requests.
    if (!token || !token->is_string() || !userJson || !userJson->is_object()) {
      throw DataException(translate(QStringLiteral("Could not get the correct response")), -1);
    }
    try {
      UserModel account = UserModel::fromJson(*userJson);
      QList<OfficeModel> offices = account.offices;
      // The account's own list wins; the one beside it in the reply is read only when that is
      // empty.
      if (offices.isEmpty()) {
        if (const Json* list = json::find(data, "offices")) offices = OfficeModel::listFromJson(*list);
      }
      // Kept apart from `activeOffice` so that the warning below can log what the reply said after
      // the value is replaced.
      const std::optional<qint64> readOffice = account.activeOfficeId ? account.activeOfficeId : readInt(json::find(data, "active_office_id"));
      std::optional<qint64> activeOffice = readOffice;
      const Json* needs = json::find(data, "needs_office_selection");
      const bool needsChoice = (needs && needs->is_boolean() && needs->get<bool>()) || account.needsOfficeSelection;
      const bool known = std::any_of(offices.begin(), offices.end(), [&](const OfficeModel& o) { return activeOffice && o.id == *activeOffice; });
      // With offices 3 and 5, 5 being the default, a reply naming 9 or no office at all ends with
      // 5; without a default it ends with 3. When there are no offices, the id stays as read,
      // since nothing can be checked against it.
      if (!offices.isEmpty() && !known) {
        auto chosen = std::find_if(offices.begin(), offices.end(), [](const OfficeModel& o) { return o.isDefault; });
        activeOffice = (chosen != offices.end() ? *chosen : offices.first()).id;
        logWarning(QStringLiteral("[AuthService] login active_office_id=") +
                       (readOffice ? QString::number(*readOffice) : QStringLiteral("null")) +
                       QStringLiteral(" not in offices; using ") + QString::number(*activeOffice),
                   {.showStack = false});
      }
      account.apiToken = QString::fromStdString(token->get<std::string>());
      account.offices = offices;
      account.activeOfficeId = activeOffice;
      account.needsOfficeSelection = needsChoice;
      // Passed on as it is, so its own text and code reach the caller instead of the general
      // message below.
      return account;
    } catch (const DataException&) {
      throw;
    } catch (const std::exception& e) {
      logError(QStringLiteral("[AuthService] failed to parse login user/offices"),
               {.error = QString::fromUtf8(e.what()), .showStack = false});
      throw DataException(translate(QStringLiteral("Could not get the correct response")), -1);
    }
  });
  if (!envelope.data) throw DataException(translate(QStringLiteral("Could not get the correct response")), -1);
  return *envelope.data;
}

UserModel mergeProfile(UserModel reply, const std::optional<UserModel>& base) {
  // The organisation already held wins over the reply's except for the two number lists; a reply
  // without an organisation leaves those as they were too.
  if (base && base->organization) {
    OrganizationModel kept = *base->organization;
    if (reply.organization) {
      kept.organizationDids = reply.organization->organizationDids;
      kept.faxDids = reply.organization->faxDids;
    }
    reply.organization = kept;
  }
  if (reply.offices.isEmpty()) reply.offices = base ? base->offices : QList<OfficeModel>{};
  if (!reply.activeOfficeId && base) reply.activeOfficeId = base->activeOfficeId;
  if (base) reply.needsOfficeSelection = base->needsOfficeSelection;
  return reply;
}

UserModel afterSelectOffice(const UserModel& before, qint64 requestedOfficeId, const Json& body) {
  const Json root = body.is_object() ? body : Json::object();
  const Json* dataMember = json::find(root, "data");
  const Json data = dataMember && dataMember->is_object() ? *dataMember : Json::object();

  std::optional<QString> token;
  std::optional<qint64> officeId;
  std::optional<QList<OfficeModel>> offices;
  std::optional<UserModel> account;
  // Fills only what is still unset, so the first source read wins. With `office_id` 7 in the data
  // and `active_office_id` 9 at the top, the result is 7.
  auto readFrom = [&](const Json& from) {
    if (!token) {
      if (const Json* t = json::find(from, "token"); t && t->is_string()) token = QString::fromStdString(t->get<std::string>());
    }
    if (!officeId) {
      officeId = readInt(json::find(from, "active_office_id"));
      if (!officeId) officeId = readInt(json::find(from, "office_id"));
    }
    if (!offices) {
      if (const Json* o = json::find(from, "offices")) offices = OfficeModel::listFromJson(*o);
    }
  };
  readFrom(data);
  if (const Json* u = json::find(data, "user"); u && u->is_object()) account = UserModel::fromJson(*u);
  readFrom(root);

  UserModel result = account ? *account : before;
  result.apiToken = token ? *token : before.apiToken;
  // An empty list counts as no answer, so the account does not lose its offices.
  result.offices = offices && !offices->isEmpty() ? *offices : before.offices;
  result.activeOfficeId = officeId ? *officeId : requestedOfficeId;
  result.needsOfficeSelection = false;
  return result;
}

}  // namespace tolvane::auth_replies

#pragma once

// Who a messaging request acts for: the active account, or another signed-in account whose role decides
// the permission gate, whose organisation the path names and whose token the request carries.

#include "data_sources/api_datasource.h"
#include "models/user_model.h"

#include <optional>

namespace tolvane {

class AccountRequest {
 public:
  // For the active account.
  AccountRequest() = default;
  // For `account` when given, else for the active account.
  explicit AccountRequest(const std::optional<UserModel>& account) : account_(account) {}

  bool permits(const QString& permission) const;
  // `activePath` (a path of the endpoint table) for this account's organisation.
  QString path(const QString& activePath) const;
  ApiRequestOptions options() const;

 private:
  std::optional<UserModel> account_;
};

// The options of a request for the active account. (Named: g++ 12 destroys a braced temporary inside a
// co_await expression twice.)
inline const ApiRequestOptions kActive{};

// A successful reply without message and with an empty list: what a failed permission gate answers
// without sending anything.
template <typename T>
BaseResponseModel<QList<T>> emptyListReply() {
  BaseResponseModel<QList<T>> reply;
  reply.success = true;
  reply.data = QList<T>();
  return reply;
}

// The envelope with a list of records in "data": an empty list when "data" is not a list.
template <typename T>
BaseResponseModel<QList<T>> listReply(const Json& body, T (*read)(const Json&)) {
  return BaseResponseModel<QList<T>>::fromJson(body, [read](const Json& data) {
    QList<T> out;
    if (!data.is_array()) return out;
    out.reserve(static_cast<qsizetype>(data.size()));
    for (const Json& element : data) out.append(read(element));
    return out;
  });
}

}  // namespace tolvane

#pragma once

// The account service's replies read into accounts, and its debug output kept free of secrets. Pure: no
// request, no store.

#include "core/json.h"
#include "models/user_model.h"

#include <optional>

namespace tolvane::auth_replies {

// The sign-in reply: token and account, its offices (the account's or the reply's), an active office that
// is one of them (else the default one, else the first) and whether the user must choose one.
UserModel readLogin(const Json& body);
// The account after choosing `requestedOfficeId`: token, offices and active office as the reply gives them,
// at the top or in its data, else as they were.
UserModel afterSelectOffice(const UserModel& before, qint64 requestedOfficeId, const Json& body);
// The reply merged into `base` (the account as it was): organisation kept with the reply's number lists,
// offices and active office kept when the reply has none, the office selection flag never taken from a reply.
UserModel mergeProfile(UserModel reply, const std::optional<UserModel>& base);
// `json` without any member that holds a credential, at any depth.
Json withoutCredentials(const Json& json);

}  // namespace tolvane::auth_replies

#pragma once

// The role-permission test of the whole application: an action or a realtime event that belongs to a
// permission ("sms.read", "fax.send", ...) is offered only when the account's role holds it.

#include <functional>
#include <optional>

#include "models/user_model.h"

namespace tolvane {

// No account: false. A super administrator: true for every name. No role: false. Otherwise the role's
// test (both sides without white space, compared exactly).
bool accountHasPermission(const UserModel* account, const QString& permission);

// accountHasPermission for the user of the active account, read anew at every call so that a role change
// takes effect at the next test. False while nobody is signed in.
bool userHasPermission(const QString& permission);

// Seam: where userHasPermission reads the active account's user. The sign-in service installs a provider
// that returns its current user (none when no account is active); until one is installed, and after
// setActiveUserProvider(nullptr), nobody counts as signed in. Tests install their own.
using ActiveUserProvider = std::function<std::optional<UserModel>()>;
void setActiveUserProvider(ActiveUserProvider provider);

}  // namespace tolvane

/*
 * Answers permission questions for a given account or for the signed-in user, whom a replaceable
 * provider function supplies.
 */
#include "models/role_permissions.h"

namespace tolvane {
namespace {

// A function-local static exists from its first use, so the provider can be set or read during
// static initialisation too.
ActiveUserProvider& activeUserProvider() {
  static ActiveUserProvider provider;
  return provider;
}

}  // namespace

bool accountHasPermission(const UserModel* account, const QString& permission) {
  if (account == nullptr) return false;
  if (account->isSuperAdmin) return true;
  if (!account->role) return false;
  return account->role->hasPermission(permission);
}

bool userHasPermission(const QString& permission) {
  const ActiveUserProvider& provider = activeUserProvider();
  if (!provider) return false;
  const std::optional<UserModel> user = provider();
  // The pointer refers to the local copy, which outlives the call.
  return accountHasPermission(user ? &*user : nullptr, permission);
}

void setActiveUserProvider(ActiveUserProvider provider) {
  activeUserProvider() = std::move(provider);
}

}  // namespace tolvane

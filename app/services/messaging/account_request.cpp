/*
 * Resolves permission, path and token from the same optional account, so a request stays
 * consistent only if all three come from one `AccountRequest`.
 */
#include "services/messaging/account_request.h"

#include "data_sources/api_constants.h"
#include "models/role_permissions.h"

namespace tolvane {

bool AccountRequest::permits(const QString& permission) const {
  return account_ ? accountHasPermission(&*account_, permission) : userHasPermission(permission);
}

QString AccountRequest::path(const QString& activePath) const {
  return account_ ? ApiConstants::forOrganization(activePath, account_->organizationId) : activePath;
}

ApiRequestOptions AccountRequest::options() const {
  ApiRequestOptions options;
  // Left unset for the active account, so the request names no token of its own.
  if (account_) options.authTokenOverride = account_->apiToken;
  return options;
}

}  // namespace tolvane

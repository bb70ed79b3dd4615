/*
 * Ignores the permission name and returns true without awaiting anything.
 */
#include "core/utils/permissions_utils.h"

namespace tolvane {

QCoro::Task<bool> PermissionsUtils::checkPermission(QString) { co_return true; }

}  // namespace tolvane

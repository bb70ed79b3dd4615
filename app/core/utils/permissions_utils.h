#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace tolvane {

// The desktop asks the operating system for no runtime permission: every check passes at once.
struct PermissionsUtils {
  static QCoro::Task<bool> checkPermission(QString permission);
};

}  // namespace tolvane

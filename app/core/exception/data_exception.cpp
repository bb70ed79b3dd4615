/*
 * Builds the error and logs its message without a stack.
 */
#include "core/exception/data_exception.h"

#include "core/utils/app_logger.h"

namespace tolvane {

// what_ is converted from message_, so message_ must stay declared before it; the parameter is
// already moved from.
DataException::DataException(QString message, int code)
    : code_(code), message_(std::move(message)), what_(message_.toStdString()) {
  logError(message_, {.showStack = false});
}

}  // namespace tolvane

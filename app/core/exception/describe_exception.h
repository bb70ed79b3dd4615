#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace tolvane {

// How a caught failure is put into words for a log line or an error toast.
struct DescribeOptions {
  // Put "code=<code> " before a DataException's message (the meeting services' log lines).
  bool withDataCode = false;
  // What a failure that is not a std::exception reads as.
  const char* unknown = "unknown failure";
};

// A DataException's message, or any other exception's what() as UTF-8.
QString describeException(const std::exception& e, const DescribeOptions& options = {});
// The same for a captured failure; `options.unknown` for one that is not a std::exception.
QString describeException(const std::exception_ptr& failure, const DescribeOptions& options = {});

// A DataException's message (a text written for the user); none for any other failure, whose what() is
// for the log only.
std::optional<QString> dataMessage(const std::exception& e);
std::optional<QString> dataMessage(const std::exception_ptr& failure);
// A DataException's message, else `fallback`: the toast text of a failed operation.
QString dataMessageOr(const std::exception& e, const QString& fallback);
QString dataMessageOr(const std::exception_ptr& failure, const QString& fallback);
// Whether `failure` holds a DataException.
bool isDataException(const std::exception_ptr& failure);

}  // namespace tolvane

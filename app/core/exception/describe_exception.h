#pragma once

#include <QString>

#include <exception>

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

}  // namespace tolvane

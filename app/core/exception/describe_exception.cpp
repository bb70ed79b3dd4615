/*
 * Puts failures into words, keeping a DataException's message apart from the text of other
 * exceptions. The exception_ptr forms rethrow the stored failure to learn its type and catch it
 * again on the spot.
 */
#include "core/exception/describe_exception.h"

#include "core/exception/data_exception.h"

namespace tolvane {

QString describeException(const std::exception& e, const DescribeOptions& options) {
  if (const auto* data = dynamic_cast<const DataException*>(&e)) {
    // Code 404 with "Not found" gives "code=404 Not found". The message is appended after arg(),
    // so a "%1" inside it stays untouched.
    if (options.withDataCode) return QStringLiteral("code=%1 ").arg(data->code()) + data->message();
    return data->message();
  }
  return QString::fromUtf8(e.what());
}

std::optional<QString> dataMessage(const std::exception& e) {
  if (const auto* data = dynamic_cast<const DataException*>(&e)) return data->message();
  return std::nullopt;
}

std::optional<QString> dataMessage(const std::exception_ptr& failure) {
  // Rethrowing a null pointer is not allowed, so it is answered first.
  if (!failure) return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const DataException& e) {
    return e.message();
  } catch (...) {
  }
  return std::nullopt;
}

QString dataMessageOr(const std::exception& e, const QString& fallback) { return dataMessage(e).value_or(fallback); }

QString dataMessageOr(const std::exception_ptr& failure, const QString& fallback) {
  return dataMessage(failure).value_or(fallback);
}

// Tests for presence, not content: a DataException with an empty message still counts.
bool isDataException(const std::exception_ptr& failure) { return dataMessage(failure).has_value(); }

QString describeException(const std::exception_ptr& failure, const DescribeOptions& options) {
  if (!failure) return QString::fromUtf8(options.unknown);
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    // Caught by reference, the exception keeps its real type, which the dynamic_cast in the other
    // overload needs.
    return describeException(e, options);
  } catch (...) {
  }
  return QString::fromUtf8(options.unknown);
}

}  // namespace tolvane

#include "services/load_backoff.h"

#include "core/clock.h"
#include "core/exception/data_exception.h"

#include <algorithm>

namespace tolvane {
namespace {

// Only a route the backend does not have is waited out: a refused token, a missing permission, a bad request
// or a passing server error is dealt with where it is read, and the next refresh asks again.
bool waitedOut(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const DataException& e) {
    return e.code() == 404;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::exception_ptr LoadBackoff::waitingFailure(const QString& key) const {
  const auto found = entries_.constFind(key);
  if (found == entries_.constEnd() || Clock::current().elapsedMs() >= found->retryAtMs) return nullptr;
  return found->failure;
}

void LoadBackoff::failed(const QString& key, std::exception_ptr failure) {
  if (!failure || !waitedOut(failure)) return;
  Entry& entry = entries_[key];
  const qint64 delay = std::min(kFirstDelayMs << std::min(entry.failures, 16), kLongestDelayMs);
  entry.failures += 1;
  entry.retryAtMs = Clock::current().elapsedMs() + delay;
  entry.failure = std::move(failure);
}

}  // namespace tolvane

#pragma once

// Keeps a list load that events ask for without a debounce (another account's lists, asked for by each of its
// messages) from flooding a backend without the route, which answers 404 every time: after the backend said it has no such list, the same load is answered with that
// failure, without a request, until its delay has passed. The delay doubles with each
// such failure in a row, from 5 s to at most 5 min; a success forgets it. Time is the kernel's clock.

#include <QHash>
#include <QString>

#include <exception>

namespace tolvane {

class LoadBackoff {
 public:
  static constexpr qint64 kFirstDelayMs = 5000;
  static constexpr qint64 kLongestDelayMs = 300000;

  // The failure a load of `key` is answered with while its delay runs; none otherwise.
  std::exception_ptr waitingFailure(const QString& key) const;
  // Notes a failed load; only a missing route (404) starts or lengthens a delay.
  void failed(const QString& key, std::exception_ptr failure);
  void succeeded(const QString& key) { entries_.remove(key); }

 private:
  struct Entry {
    int failures = 0;
    qint64 retryAtMs = 0;
    std::exception_ptr failure;
  };
  QHash<QString, Entry> entries_;
};

}  // namespace tolvane

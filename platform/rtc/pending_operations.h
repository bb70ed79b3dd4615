#pragma once

// The operations of an object that wait on a media engine, so that closing or deleting the object ends them:
// each awaiting coroutine then sees an InvalidStateError, from the event loop, before it touches the object
// again. Those finished are pruned as new ones come: statistics are read ten times a second for a whole call.

#include <QString>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/rtc/deferred.h"

namespace tolvane::rtc {

class PendingOperations {
 public:
  template <typename T>
  Deferred<T> add() {
    Deferred<T> d;
    std::erase_if(operations_, [](const Operation& op) { return op.done(); });
    operations_.push_back({[d] { return d.done(); }, [d](const RtcError& e) mutable { d.reject(e); }});
    return d;
  }
  void rejectAll(const QString& why);

 private:
  struct Operation {
    std::function<bool()> done;
    std::function<void(const RtcError&)> reject;
  };
  std::vector<Operation> operations_;
};

}  // namespace tolvane::rtc

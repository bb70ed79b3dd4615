#pragma once

// A one-shot result that coroutines can wait for: a page's result when it is closed, a dialog's result when
// its handle closes it. Waiters are resumed from the event loop, never from inside `complete`, so whoever
// completes it (usually in the middle of changing the navigation stack) finishes first.

#include <QCoreApplication>
#include <QMetaObject>
#include <QVariant>
#include <coroutine>
#include <memory>
#include <vector>

namespace tolvane {

class Completion {
  struct State {
    bool done = false;
    QVariant result;
    std::vector<std::coroutine_handle<>> waiters;
  };

 public:
  Completion() : state_(std::make_shared<State>()) {}

  // Sets the result once; later calls are ignored. Returns true when this call completed it.
  bool complete(QVariant result = {}) const {
    if (state_->done) return false;
    state_->done = true;
    state_->result = std::move(result);
    auto waiters = std::move(state_->waiters);
    state_->waiters.clear();
    for (auto handle : waiters) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    return true;
  }

  bool isCompleted() const { return state_->done; }
  QVariant result() const { return state_->result; }

  // `co_await completion` gives the result; at once when it is already there.
  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) const { state->waiters.push_back(handle); }
    QVariant await_resume() const { return state->result; }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvane

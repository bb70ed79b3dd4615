/*
 * Copies of a Deferred share one State, so a callback can complete the copy it holds while a
 * coroutine awaits another. The first resolve() or reject() wins and later ones are ignored;
 * awaiting a finished one continues without suspending.
 */
#pragma once

// A one-shot result that a coroutine can co_await and a callback completes, both on the Qt thread.

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "platform/rtc/rtc_types.h"

namespace tolvane::rtc {

template <typename T>
class Deferred {
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    bool done = false;
  };

 public:
  void resolve(T value) {
    if (state_->done) return;
    state_->value = std::move(value);
    finish();
  }
  void reject(const RtcError& error) {
    if (state_->done) return;
    state_->error = std::make_exception_ptr(error);
    finish();
  }
  bool done() const { return state_->done; }

  bool await_ready() const noexcept { return state_->done; }
  // There is room for one waiter: a second coroutine suspending here would replace the first
  // handle.
  void await_suspend(std::coroutine_handle<> h) noexcept { state_->waiter = h; }
  T await_resume() {
    if (state_->error) std::rethrow_exception(state_->error);
    // Moved out, so the value can be taken once.
    return std::move(*state_->value);
  }

 private:
  void finish() {
    state_->done = true;
    // The coroutine runs on inside the resolve() or reject() call, so done must already be set.
    if (auto h = std::exchange(state_->waiter, {})) h.resume();
  }
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tolvane::rtc

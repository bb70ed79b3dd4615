/*
 * Lets plain test code wait for a coroutine: collect stores the task's value or exception and then
 * sets `done`, which runTask waits for.
 */
#pragma once

#include "support/test_environment.h"

namespace tolvane::test {

namespace detail {

template <typename T>
struct TaskState {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
};

template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<TaskState<T>> state) {
  try {
    state->result = co_await task;
  } catch (...) {
    state->error = std::current_exception();
  }
  state->done = true;
}

}  // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs) {
  // Shared with collect's coroutine, so the state does not hang on runTask's stack when a time-out
  // throws past it.
  auto state = std::make_shared<detail::TaskState<T>>();
  auto running = detail::collect(std::move(task), state);
  if (!waitUntil([&] { return state->done; }, timeoutMs)) {
    ADD_FAILURE() << "task timed out";
    throw std::runtime_error("task timed out");
  }
  if (state->error) std::rethrow_exception(state->error);
  return std::move(*state->result);
}

}  // namespace tolvane::test

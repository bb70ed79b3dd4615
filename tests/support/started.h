#pragma once

// Starts awaiting something now and lets the test watch how it ends while the event loop runs:
//
//   auto page = test::start(goTo(Routes::login));
//   ASSERT_TRUE(waitUntil([&] { return page->done; }));
//
// What is awaited is handed over as a parameter, so the coroutine frame owns it. (A coroutine lambda that is
// called at once keeps its captures in the closure, a temporary that is gone when the coroutine resumes.)

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tolvane::test {

template <typename Awaitable>
using AwaitedType = std::decay_t<decltype(std::declval<Awaitable&&>().operator co_await().await_resume())>;

template <typename T>
struct Started {
  bool done = false;
  // What the awaitable gave, once it ended without an exception (an empty marker for void).
  std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
  std::exception_ptr error;
};

template <typename Awaitable, typename T>
QCoro::Task<> settle(Awaitable awaitable, std::shared_ptr<Started<T>> out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(awaitable);
      out->value.emplace();
    } else {
      out->value = co_await std::move(awaitable);
    }
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

template <typename Awaitable>
std::shared_ptr<Started<AwaitedType<Awaitable>>> start(Awaitable awaitable) {
  auto out = std::make_shared<Started<AwaitedType<Awaitable>>>();
  settle(std::move(awaitable), out);
  return out;
}

}  // namespace tolvane::test

#pragma once

// Runs a task to its end on a local event loop and returns its result or rethrows its failure.
// (QCoro::waitFor never returns when the task throws.)

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace tolvane::test {

template <typename T>
T awaitSync(QCoro::Task<T> task) {
  QEventLoop loop;
  std::exception_ptr error;
  bool done = false;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
  auto runner = [&]() -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
      } else {
        result.emplace(co_await std::move(task));
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = runner();
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace tolvane::test

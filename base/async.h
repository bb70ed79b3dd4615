#pragma once

// The async primitives coroutines of every layer share: a pause on the program's clock, a one-shot result
// to wait for, a chain that runs operations one at a time, and the ticket that tells a coroutine whether the
// world it started in still holds.

#include <QCoreApplication>
#include <QMetaObject>
#include <QVariant>

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace base {

// Awaitable pause on the current clock: `co_await delay(120'000);`
struct DelayAwaiter {
  qint64 ms;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    Clock::current().schedule(ms, [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};
inline DelayAwaiter delay(qint64 ms) { return DelayAwaiter{ms}; }

// The "is the world still the one I started in" check after every co_await: take a ticket before
// awaiting, and drop the result when `isCurrent(ticket)` no longer holds.
class Generation {
 public:
  quint64 next() { return ++value_; }
  quint64 current() const { return value_; }
  bool isCurrent(quint64 ticket) const { return ticket == value_; }

 private:
  quint64 value_ = 0;
};

// Whether the owner of a suspended coroutine still stands. A QObject's coroutines check a QPointer to it
// after each co_await; an owner whose members' teardown must already find it gone (a QPointer is cleared only
// after the members are destroyed) ends its Lifetime first thing in its destructor, and its coroutines and
// callbacks hold a Token instead.
class Lifetime {
 public:
  class Token {
   public:
    explicit operator bool() const { return alive_ && *alive_; }

   private:
    friend class Lifetime;
    explicit Token(std::shared_ptr<const bool> alive) : alive_(std::move(alive)) {}
    std::shared_ptr<const bool> alive_;
  };

  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;
  ~Lifetime() { end(); }

  Token token() const { return Token(alive_); }
  void end() { *alive_ = false; }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A one-shot result that coroutines can wait for: a page's result when it is closed, a dialog's result when
// its handle closes it. Waiters are resumed from the event loop, never from inside `complete`, so whoever
// completes it (usually in the middle of changing the navigation stack) finishes first.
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

// Operations that must not overlap: each waits for the one before it, whether that one succeeded or failed.
//   auto [previous, mine] = chain.enqueue();
//   co_await previous;
//   ... the operation ...
//   mine.complete();  // however it ended
class SerialChain {
 public:
  SerialChain() { tail_.complete(); }
  // The previous tail to wait for, and the new tail that the caller completes when its operation has ended.
  std::pair<Completion, Completion> enqueue() {
    Completion previous = tail_;
    Completion mine;
    tail_ = mine;
    return {previous, mine};
  }
  bool isIdle() const { return tail_.isCompleted(); }

 private:
  Completion tail_;
};

}  // namespace base

#pragma once

// A one-shot yes/no outcome that several coroutines can wait for, each with its own time limit on the
// kernel clock. Waiters resume from the event loop when it completes (so whoever completes it finishes
// first) and from the clock's timer when their limit passes.

#include "core/clock.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

class OutcomeWaiter {
  struct State {
    bool done = false;
    bool value = false;
    std::vector<std::function<void()>> wakers;
  };

 public:
  // Sets the outcome once; later calls change nothing. True when this call completed it.
  bool complete(bool value) const {
    if (state_->done) return false;
    state_->done = true;
    state_->value = value;
    auto wakers = std::move(state_->wakers);
    state_->wakers.clear();
    for (auto& wake : wakers) wake();
    return true;
  }
  bool isCompleted() const { return state_->done; }
  bool value() const { return state_->value; }

  struct Awaiter {
    struct Wait {
      bool resumed = false;
      bool timedOut = false;
      TimerId timer = 0;
    };
    std::shared_ptr<State> state;
    qint64 limitMs;
    std::shared_ptr<Wait> wait = std::make_shared<Wait>();

    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) {
      auto w = wait;
      wait->timer = Clock::current().schedule(limitMs, [w, handle] {
        if (w->resumed) return;
        w->resumed = true;
        w->timedOut = true;
        handle.resume();
      });
      state->wakers.push_back([w, handle] {
        if (w->resumed) return;
        w->resumed = true;
        Clock::current().cancel(w->timer);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
      });
    }
    // The outcome, or none when the limit passed first.
    std::optional<bool> await_resume() const {
      if (wait->timedOut) return std::nullopt;
      return state->value;
    }
  };
  // `co_await waiter.wait(4000)`
  Awaiter wait(qint64 limitMs) const { return Awaiter{state_, limitMs}; }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tolvane

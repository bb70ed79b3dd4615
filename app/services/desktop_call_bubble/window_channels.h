#pragma once

// Named one-way channels between the windows of the process (the main window and the call bubble). A
// channel's handler lives in exactly one window; anyone may invoke a method on it and wait for the reply.
// Calls and replies are delivered on a later turn of the event loop, never inside the caller's stack, so
// neither side can re-enter the other. Payloads are plain values (maps, lists, texts, numbers, booleans).

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace tolvane {

class ChannelError : public std::runtime_error {
 public:
  enum class Kind { NoHandler, NotImplemented, Failed };
  ChannelError(Kind kind, const QString& message) : std::runtime_error(message.toStdString()), kind_(kind) {}
  Kind kind() const { return kind_; }
  static ChannelError notImplemented(const QString& method) {
    return ChannelError(Kind::NotImplemented, QStringLiteral("not implemented: ") + method);
  }

 private:
  Kind kind_;
};

// Answers one call; throws ChannelError (or any exception) to fail it.
using ChannelHandler = std::function<QCoro::Task<QVariant>(QString method, QVariant argument)>;

class WindowChannels {
 public:
  static WindowChannels& instance();

  // Replaces the channel's handler; an empty handler removes it.
  void setHandler(const QString& channel, ChannelHandler handler);
  bool hasHandler(const QString& channel) const { return handlers_.contains(channel); }

  // Fails with NoHandler when nothing answers on the channel when the call arrives.
  QCoro::Task<QVariant> invoke(QString channel, QString method, QVariant argument = {});
  // No call is on its way or waiting for its reply. A call still under way when the event loop ends is never
  // resumed, and its frames are never freed.
  bool idle() const { return inFlight_ == 0; }

 private:
  QHash<QString, ChannelHandler> handlers_;
  int inFlight_ = 0;
};

// Resumes the awaiting coroutine on the next turn of the event loop.
struct NextTurnAwaiter {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const;
  void await_resume() const noexcept {}
};
inline NextTurnAwaiter nextTurn() { return {}; }

}  // namespace tolvane

#pragma once

#include "host/api/method_channel.h"

#include <memory>

namespace tolvane::host {

// The answer to one call; copies share one state, and only the first answer counts, so a handler cannot
// answer twice. A call whose every copy is dropped unanswered is answered "not implemented".
class MethodResult {
 public:
  explicit MethodResult(ReplyCallback onReply);
  void success(const QVariant& value = {}) const;
  void error(const QString& code, const QString& message = {}, const QVariant& details = {}) const;
  void notImplemented() const;
  bool answered() const;

 private:
  struct State;
  void answer(const MethodReply& reply) const;
  std::shared_ptr<State> state_;
};

using MethodCallHandler = std::function<void(const QString& method, const QVariant& arguments, MethodResult result)>;

// The host's side of a channel. Replies and callbacks reach the application queued on the Qt thread.
class HostMethodChannel final : public MethodChannel {
 public:
  explicit HostMethodChannel(QString name);

  QString name() const override { return name_; }
  void invokeMethod(const QString& method, const QVariant& arguments, ReplyCallback onReply = {}) override;
  void setCallbackHandler(CallbackHandler handler) override;

  // The host's handler; without one every call is answered "not implemented".
  void setMethodCallHandler(MethodCallHandler handler);
  // Calls into the application (a no-op while it has registered no callback handler).
  void invokeCallback(const QString& method, const QVariant& arguments = {});

 private:
  QString name_;
  MethodCallHandler handler_;
  std::shared_ptr<CallbackHandler> callback_;
};

}  // namespace tolvane::host

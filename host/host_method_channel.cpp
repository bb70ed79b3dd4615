#include "host/host_method_channel.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tolvane::host {
namespace {

void postToQtThread(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace

struct MethodResult::State {
  ReplyCallback onReply;
  bool answered = false;
  ~State() {
    if (!answered && onReply) {
      auto reply = std::move(onReply);
      postToQtThread([reply] { reply(MethodReply::notImplemented()); });
    }
  }
};

MethodResult::MethodResult(ReplyCallback onReply) : state_(std::make_shared<State>()) {
  state_->onReply = std::move(onReply);
}

void MethodResult::answer(const MethodReply& reply) const {
  if (state_->answered) return;
  state_->answered = true;
  if (auto callback = std::move(state_->onReply)) postToQtThread([callback, reply] { callback(reply); });
}

void MethodResult::success(const QVariant& value) const { answer(MethodReply::success(value)); }
void MethodResult::error(const QString& code, const QString& message, const QVariant& details) const {
  answer(MethodReply::error(code, message, details));
}
void MethodResult::notImplemented() const { answer(MethodReply::notImplemented()); }
bool MethodResult::answered() const { return state_->answered; }

HostMethodChannel::HostMethodChannel(QString name) : name_(std::move(name)) {}

void HostMethodChannel::invokeMethod(const QString& method, const QVariant& arguments, ReplyCallback onReply) {
  MethodResult result(std::move(onReply));
  if (!handler_) {
    result.notImplemented();
    return;
  }
  handler_(method, arguments, result);
}

void HostMethodChannel::setCallbackHandler(CallbackHandler handler) {
  callback_ = handler ? std::make_shared<CallbackHandler>(std::move(handler)) : nullptr;
}

void HostMethodChannel::setMethodCallHandler(MethodCallHandler handler) { handler_ = std::move(handler); }

void HostMethodChannel::invokeCallback(const QString& method, const QVariant& arguments) {
  if (!callback_) return;
  postToQtThread([callback = callback_, method, arguments] { (*callback)(method, arguments); });
}

}  // namespace tolvane::host

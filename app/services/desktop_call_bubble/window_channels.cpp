/*
 * Delivers a call from one window to the handler registered under a channel name and brings the
 * reply back, each by way of a queued event. The handler is looked up when the call arrives rather
 * than when it is made, so one set or removed in between still counts.
 */
#include "services/desktop_call_bubble/window_channels.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QScopeGuard>

namespace tolvane {

void NextTurnAwaiter::await_suspend(std::coroutine_handle<> handle) const {
  QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

WindowChannels& WindowChannels::instance() {
  static WindowChannels channels;
  return channels;
}

void WindowChannels::setHandler(const QString& channel, ChannelHandler handler) {
  if (handler) handlers_.insert(channel, std::move(handler));
  else handlers_.remove(channel);
}

QCoro::Task<QVariant> WindowChannels::invoke(QString channel, QString method, QVariant argument) {
  ++inFlight_;
  // Runs on a thrown error as well, so a failed call does not keep idle() false.
  const auto finished = qScopeGuard([this] { --inFlight_; });
  co_await nextTurn();
  const auto found = handlers_.constFind(channel);
  if (found == handlers_.constEnd())
    throw ChannelError(ChannelError::Kind::NoHandler, QStringLiteral("no handler on ") + channel);
  // A copy: the handler may replace itself while it runs.
  const ChannelHandler handler = found.value();
  QVariant reply = co_await handler(std::move(method), std::move(argument));
  co_await nextTurn();
  co_return reply;
}

}  // namespace tolvane

#include "services/desktop/desktop_app_badge_service.h"

#include <QPointer>

#include <coroutine>
#include <memory>

#include "core/registry.h"
#include "core/utils/app_logger.h"

namespace tolvane {
namespace {

// Awaits the host's one answer to a call: the failure's text, or nothing.
struct HostReply {
  const DesktopAppBadgeService::HostCall& call;
  QString method;
  QVariant arguments;
  std::shared_ptr<std::optional<QString>> failure = std::make_shared<std::optional<QString>>();

  bool await_ready() noexcept {
    if (!call) *failure = QStringLiteral("no host channel");
    return !call;
  }
  void await_suspend(std::coroutine_handle<> waiting) {
    call(method, arguments, [failure = failure, waiting](std::optional<QString> why) {
      *failure = std::move(why);
      waiting.resume();
    });
  }
  std::optional<QString> await_resume() const { return *failure; }
};

}  // namespace

DesktopAppBadgeService::DesktopAppBadgeService(HostCall call) : call_(std::move(call)) {}

DesktopAppBadgeService* DesktopAppBadgeService::current() {
  return dynamic_cast<DesktopAppBadgeService*>(&TaskbarBadge::current());
}

QCoro::Task<> DesktopAppBadgeService::syncUnread(int chatTotal, int smsTotal) {
  const qint64 count = qint64(std::max(chatTotal, 0)) + qint64(std::max(smsTotal, 0));
  if (lastSent_ == count) co_return;
  co_await send(count, false);
}

void DesktopAppBadgeService::clear() { send(0, true); }

QCoro::Task<> DesktopAppBadgeService::send(qint64 count, bool explicitClear) {
  // Noted before the wait, so an equal sync that arrives meanwhile sends nothing.
  lastSent_ = count;
  QPointer<DesktopAppBadgeService> self(this);
  const QString method = count > 0 ? QStringLiteral("setBadge") : QStringLiteral("clearBadge");
  if (count > 0)
    logDebug(QStringLiteral("[DesktopAppBadge] setBadge count=%1").arg(count));
  else
    logDebug(explicitClear ? QStringLiteral("[DesktopAppBadge] clearBadge (explicit)")
                           : QStringLiteral("[DesktopAppBadge] clearBadge"));
  HostReply reply{call_, method, count > 0 ? QVariant::fromValue<qint64>(count) : QVariant()};
  const std::optional<QString> failure = co_await reply;
  if (!failure || !self) co_return;
  logWarning(explicitClear ? QStringLiteral("[DesktopAppBadge] Failed to clear badge: ") + *failure
                           : QStringLiteral("[DesktopAppBadge] Failed to sync badge count=%1: ").arg(count) + *failure);
  lastSent_.reset();
}

}  // namespace tolvane

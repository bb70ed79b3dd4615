/*
 * Small steps for opening what a notification leads to. The page steps fetch the current page
 * stack when they run instead of keeping a pointer, because the stack can appear or vanish while a
 * caller is suspended.
 */
#include "services/notifications/notification_route_steps.h"

#include "core/async.h"

namespace tolvane {
namespace {

// 50 checks, 100 ms apart, bound the wait at about 5000 ms.
constexpr int kSplashChecks = 50;
constexpr qint64 kSplashCheckMs = 100;

}  // namespace

NotificationPages::Page notifiedTopPage() {
  NotificationPages* shown = NotificationPages::current();
  return shown ? shown->top() : NotificationPages::Page::none;
}

bool isNotifiedTopPage(NotificationPages::Page page) { return notifiedTopPage() == page; }

void moveNotifiedPages(void (NotificationPages::*move)()) {
  if (NotificationPages* shown = NotificationPages::current()) (shown->*move)();
}

bool isOnShellPage(NotificationPages::Page page) {
  using Page = NotificationPages::Page;
  return page == Page::shell || page == Page::overShell || page == Page::faxList;
}

QCoro::Task<> waitWhileSplash() {
  for (int i = 0; i < kSplashChecks && isNotifiedTopPage(NotificationPages::Page::splash); ++i)
    co_await delay(kSplashCheckMs);
}

QCoro::Task<> waitForNextFrame() {
  Completion frame;
  NotificationPages* shown = NotificationPages::current();
  // The callback holds its own copy of the completion. A false result means the callback was
  // dropped, so awaiting the frame would never end.
  if (!shown || !shown->afterNextFrame([frame] { frame.complete(); })) co_return;
  co_await frame;
}

std::optional<qint64> notifiedAccountId(const NotificationData& payload) {
  return payload.accountUserId ? payload.accountUserId->truncated() : std::nullopt;
}

}  // namespace tolvane

/*
 * Brings up the call screen without opening it twice, though a tap, a push and two retries may all
 * ask for it. A request is marked as pending with the call engine, and flushing takes that mark
 * and opens the screen if the call still rings. An opening that comes too early puts the mark
 * back, so a later flush can carry it out.
 */
#include "services/notifications/incoming_call_route.h"

#include "core/clock.h"
#include "services/notifications/awesome_notifications_controller.h"
#include "services/notifications/notification_route_steps.h"
#include "services/notifications/notification_ports.h"

#include <exception>

namespace tolvane {
namespace {

constexpr qint64 kCallRouteRetryMs = 400;

}  // namespace

// With no page, the splash or the sign-in on top there is nothing to put the call screen over.
bool IncomingCallRoute::isMainShellReady() const {
  const NotificationPages::Page page = notifiedTopPage();
  return page != NotificationPages::Page::none && page != NotificationPages::Page::splash &&
         page != NotificationPages::Page::signIn;
}

QCoro::Task<> IncomingCallRoute::open() {
  if (isNotifiedTopPage(NotificationPages::Page::call)) co_return;
  if (!isMainShellReady()) {
    NotificationCalls::current().markPendingIncomingCallRouteOpen();
    co_return;
  }
  // The second caller only waits and does not open again. A failure of the running opening reaches
  // the first caller alone.
  if (opening_) {
    const Completion running = *opening_;
    co_await running;
    co_return;
  }
  const Completion mine;
  opening_ = mine;
  std::exception_ptr failure;
  try {
    co_await openNow();
  } catch (...) {
    failure = std::current_exception();
  }
  // Freed and completed before the rethrow, so a failed opening neither blocks later ones nor
  // strands its waiters.
  opening_.reset();
  mine.complete();
  if (failure) std::rethrow_exception(failure);
}

// The page is checked again after the two frames, since the call screen may have come up in the
// meantime.
QCoro::Task<> IncomingCallRoute::openNow() {
  co_await waitForNextFrame();
  co_await waitForNextFrame();
  NotificationWindow::current().showAndFocusWindow();
  if (!isNotifiedTopPage(NotificationPages::Page::call)) moveNotifiedPages(&NotificationPages::openCall);
}

QCoro::Task<> IncomingCallRoute::present(NotificationData payload, bool alreadySeeded) {
  NotificationCalls& calls = NotificationCalls::current();
  if (alreadySeeded) {
    // Marked before opening, so the retries still have something to carry out if this attempt does
    // not bring the screen up.
    calls.markPendingIncomingCallRouteOpen();
    co_await open();
    unawaitedNotificationStep(QStringLiteral("tap-ringtone callId=") + payload.callId.value_or(QString()),
                              calls.ensureIncomingRingtoneForRingingScreen());
  } else {
    co_await calls.handleIncomingCallPushWhileAppOpen(payload);
    calls.markPendingIncomingCallRouteOpen();
  }
  scheduleRetry();
}

// Both attempts may fire; the first to take the mark opens the screen. Without pages only the
// timer remains.
void IncomingCallRoute::scheduleRetry() {
  auto flush = [this] { unawaitedNotificationStep(QStringLiteral("ringing-retry"), flushPending()); };
  if (NotificationPages* shown = NotificationPages::current()) shown->afterNextFrame(flush);
  Clock::current().schedule(kCallRouteRetryMs, flush);
}

// With the call screen up, the mark is cleared so that it cannot reopen the screen later. When
// nothing rings, the mark is left as it is.
QCoro::Task<> IncomingCallRoute::flushPending() {
  NotificationCalls& calls = NotificationCalls::current();
  if (isNotifiedTopPage(NotificationPages::Page::call)) {
    calls.takePendingIncomingCallRouteOpen();
    co_return;
  }
  if (!calls.incomingCallRinging()) co_return;
  if (calls.takePendingIncomingCallRouteOpen()) co_await open();
}

}  // namespace tolvane

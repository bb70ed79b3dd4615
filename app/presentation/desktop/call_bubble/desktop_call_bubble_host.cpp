/*
 * Drives the bubble from a snapshot derived from the engine and the network bars. A sync either
 * hides the bubble or gets its window on screen, starts the state watches and pushes the snapshot;
 * from then on the watches push by themselves. What the user does comes back over the actions
 * channel, runs on the engine or the main window, and usually ends by blurring the bubble or
 * syncing again. The coroutines share window_, shown_ and lastPushed_ and can interleave at a
 * co_await, so flags are set before waits and checked again after them.
 */
#include "presentation/desktop/call_bubble/desktop_call_bubble_host.h"

#include "core/clock.h"
#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "presentation/desktop/call_bubble/call_bubble_derivation.h"

#include <exception>

namespace tolvane {
namespace {

constexpr qint64 kBlurAfterShowMs = 50;
QPointer<DesktopCallBubbleHost> g_host;

}  // namespace

DesktopCallBubbleHost::DesktopCallBubbleHost(CallEngine& engine, const Observable<int>& networkBars,
                                             SecondWindows& windows, CallBubbleMainWindow mainWindow,
                                             WindowChannels& channels, QObject* parent)
    : QObject(parent),
      engine_(engine),
      networkBars_(networkBars),
      windows_(windows),
      mainWindow_(std::move(mainWindow)),
      channels_(channels) {}

DesktopCallBubbleHost::~DesktopCallBubbleHost() {
  // The flag keeps a host that never registered from clearing the channel's handler.
  if (actionsHandlerInstalled_) channels_.setHandler(callBubbleActionsChannel(), {});
}

DesktopCallBubbleHost* DesktopCallBubbleHost::instance() { return g_host; }
void DesktopCallBubbleHost::install(DesktopCallBubbleHost* host) { g_host = host; }

CallBubbleSnapshot DesktopCallBubbleHost::snapshot() const {
  return deriveCallBubbleSnapshot(engine_, networkBars_.value());
}

void DesktopCallBubbleHost::setActive(bool active) {
  if (mainWindow_.setBubbleActive) mainWindow_.setBubbleActive(active);
}

QCoro::Task<> DesktopCallBubbleHost::ensureActionsHandler() {
  if (actionsHandlerInstalled_) co_return;
  actionsHandlerInstalled_ = true;
  // The handler holds the host weakly, so an action that arrives after its end fails with
  // NoHandler instead of reaching a dead object.
  channels_.setHandler(callBubbleActionsChannel(),
                       [self = QPointer<DesktopCallBubbleHost>(this)](QString method, QVariant) -> QCoro::Task<QVariant> {
                         if (!self) throw ChannelError(ChannelError::Kind::NoHandler, QStringLiteral("host gone"));
                         return self->onAction(std::move(method));
                       });
  co_return;
}

QCoro::Task<> DesktopCallBubbleHost::syncWithCallManager() {
  const QPointer<DesktopCallBubbleHost> self(this);
  co_await ensureActionsHandler();
  if (!self) co_return;
  if (!snapshot().visible) {
    co_await hide();
    co_return;
  }
  // Set ahead of the window work, so toasts are already held back while the window is being found
  // or created.
  setActive(true);
  // hide keeps window_ and clears only shown_, so the next call shows the same window again
  // instead of creating one.
  if (!window_ || !shown_) {
    co_await ensureWindowVisible();
    if (!self) co_return;
  }
  ensureStateWorker();
  co_await pushState();
}

QCoro::Task<> DesktopCallBubbleHost::ensureWindowVisible() {
  // Syncs overlap when the engine changes while a window is being created. The later one returns
  // here without waiting, which keeps it from creating a second bubble.
  if (ensuringWindow_) co_return;
  ensuringWindow_ = true;
  const QPointer<DesktopCallBubbleHost> self(this);
  QString failure;
  try {
    if (!window_) {
      // A bubble window may exist although this host has no handle to it, so the open windows are
      // searched before one is created.
      const QList<SecondWindowHandle> all = co_await windows_.windows();
      if (!self) co_return;
      for (const auto& w : all) {
        if (isCallBubbleWindow(w.arguments)) {
          window_ = w;
          break;
        }
      }
    }
    if (!window_) {
      const SecondWindowHandle created = co_await windows_.create(callBubbleWindowArguments(), true);
      if (!self) co_return;
      window_ = created;
    }
    const qint64 id = window_->id;
    co_await windows_.show(id);
    if (!self) co_return;
    shown_ = true;
    co_await delay(kBlurAfterShowMs);
    if (!self) co_return;
    co_await blurBubble();
    if (!self) co_return;
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!self) co_return;
  if (!failure.isNull()) {
    logWarning(QStringLiteral("[DesktopCallBubbleHost] ensure visible failed: ") + failure);
    // Dropping the handle makes the next sync search or create afresh, in case the failure came
    // from a window that is gone.
    window_.reset();
    shown_ = false;
  }
  ensuringWindow_ = false;
}

// The worker is a bare object that the watches are tied to: a non-null pointer means they run, and
// deleting it ends them together. Speaker, microphone level and network bars reach the bubble only
// through here, as the coordinator watches just the two call values.
void DesktopCallBubbleHost::ensureStateWorker() {
  if (stateWorker_) return;
  stateWorker_ = new QObject(this);
  const auto push = [this] { pushState(); };
  watch(&engine_.incoming(), stateWorker_, push);
  watch(&engine_.callState(), stateWorker_, push);
  watch(&engine_.isSpeakerOn(), stateWorker_, push);
  watch(&engine_.micLevel(), stateWorker_, push);
  watch(&networkBars_, stateWorker_, push);
}

void DesktopCallBubbleHost::disposeStateWorker() {
  delete stateWorker_;
  stateWorker_ = nullptr;
}

// Compares JSON texts, so an engine change that derives the same snapshot sends nothing; `force`
// skips the comparison.
QCoro::Task<> DesktopCallBubbleHost::pushState(bool force) {
  const QPointer<DesktopCallBubbleHost> self(this);
  const CallBubbleSnapshot s = snapshot();
  if (!s.visible) {
    if (shown_) co_await hide();
    co_return;
  }
  const QString text = s.toJsonText();
  if (!force && lastPushed_ == text) co_return;
  // Recorded before the wait, so a push that starts meanwhile compares with this text. If this one
  // then fails, the record is cleared only when no later push has replaced it.
  lastPushed_ = text;
  QString failure;
  try {
    const QVariantMap map = s.toJson();
    co_await channels_.invoke(callBubbleStateChannel(), QStringLiteral("sync"), map);
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!self || failure.isNull()) co_return;
  logWarning(QStringLiteral("[DesktopCallBubbleHost] push state failed: ") + failure);
  // The bubble did not take it: the next snapshot goes over even when it is the same.
  if (lastPushed_ == text) lastPushed_.reset();
}

QCoro::Task<> DesktopCallBubbleHost::hide() {
  const QPointer<DesktopCallBubbleHost> self(this);
  // The watches end and shown_ drops before the first wait, so a sync that comes in during the
  // hide takes the full path and shows the window again.
  disposeStateWorker();
  setActive(false);
  shown_ = false;
  const CallBubbleSnapshot& hidden = CallBubbleSnapshot::hidden();
  try {
    const QVariantMap map = hidden.toJson();
    co_await channels_.invoke(callBubbleStateChannel(), QStringLiteral("sync"), map);
  } catch (const std::exception&) {
  }
  if (!self) co_return;
  lastPushed_ = hidden.toJsonText();
  if (!window_) co_return;
  const qint64 id = window_->id;
  try {
    co_await windows_.invokeWindowMethod(id, QStringLiteral("window_hide"));
  } catch (const std::exception&) {
  }
  // A new call may have shown the window while window_hide ran; hiding it now would take that
  // call's bubble away.
  if (!self || shown_) co_return;
  try {
    co_await windows_.hide(id);
  } catch (const std::exception&) {
  }
}

QCoro::Task<> DesktopCallBubbleHost::close() {
  disposeStateWorker();
  lastPushed_.reset();
  shown_ = false;
  setActive(false);
  // The handle is taken out before the wait, so a sync arriving meanwhile cannot reuse a window
  // that is closing.
  const auto window = std::exchange(window_, std::nullopt);
  if (!window) co_return;
  bool closed = true;
  try {
    co_await windows_.invokeWindowMethod(window->id, QStringLiteral("window_close"));
  } catch (const std::exception&) {
    closed = false;
  }
  if (closed) co_return;
  try {
    // A window that did not accept window_close is at least taken off the screen.
    co_await windows_.hide(window->id);
  } catch (const std::exception&) {
  }
}

// Swallows channel errors, which lets callers start it without awaiting it.
QCoro::Task<> DesktopCallBubbleHost::blurBubble() {
  if (!window_) co_return;
  try {
    co_await windows_.invokeWindowMethod(window_->id, QStringLiteral("window_blur"));
  } catch (const std::exception&) {
  }
}

QCoro::Task<QVariant> DesktopCallBubbleHost::onAction(QString action) {
  const QPointer<DesktopCallBubbleHost> self(this);
  const auto blur = [this] { blurBubble(); };
  // Read before any wait, so the branches judge the call as it stood when the action arrived.
  const CallStatus status = engine_.callState().value().status;
  if (action == QLatin1String("ready")) {
    // A new bubble starts with the hidden snapshot, so the state must go over even when the same
    // text was sent before.
    co_await pushState(true);
    if (self) blur();
  } else if (action == QLatin1String("answer")) {
    co_await engine_.answerCall();
    if (self) blur();
  } else if (action == QLatin1String("reject")) {
    // While one call is established, the offered call is a second, waiting one; the current call
    // must survive its rejection.
    if (status == CallStatus::Established) co_await engine_.rejectWaitingCall();
    else co_await engine_.rejectCall();
    if (self) co_await syncWithCallManager();
  } else if (action == QLatin1String("silence")) {
    co_await engine_.silenceIncomingRingtone();
    if (self) blur();
  } else if (action == QLatin1String("hangup")) {
    // Hanging up a call that is still ringing in declines it; an outgoing call that is ringing
    // goes through hangup.
    const bool ringingIn = status == CallStatus::Ringing && !engine_.callState().value().isOutgoing();
    if (ringingIn) co_await engine_.rejectCall();
    else co_await engine_.hangup();
    // A sync rather than a blur: it hides the bubble when no call is left and refreshes it
    // otherwise.
    if (self) co_await syncWithCallManager();
  } else if (action == QLatin1String("mute")) {
    engine_.toggleMute();
    blur();
  } else if (action == QLatin1String("hold")) {
    engine_.toggleHold();
    blur();
  } else if (action == QLatin1String("speaker")) {
    engine_.toggleSpeaker();
    blur();
  } else if (action == QLatin1String("openApp")) {
    if (mainWindow_.showAndFocus) mainWindow_.showAndFocus();
    blur();
  } else if (action == QLatin1String("openKeypad")) {
    co_await openMainThenSheet(CallBubbleSheet::DtmfKeypad);
  } else if (action == QLatin1String("openTransfer")) {
    co_await openMainThenSheet(CallBubbleSheet::TransferType);
  } else if (action == QLatin1String("openTranscription")) {
    co_await openMainThenSheet(CallBubbleSheet::VoiceTranscription);
  } else {
    throw ChannelError::notImplemented(action);
  }
  co_return true;
}

QCoro::Task<> DesktopCallBubbleHost::openMainThenSheet(CallBubbleSheet sheet) {
  if (mainWindow_.showAndFocus) mainWindow_.showAndFocus();
  blurBubble();
  // Queued after the main window was brought forward, so that the frame it waits for is one of a
  // window on screen.
  if (mainWindow_.openSheetAfterNextFrame) mainWindow_.openSheetAfterNextFrame(sheet);
  co_return;
}

}  // namespace tolvane

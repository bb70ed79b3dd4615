/*
 * Turns the engine's call state and incoming offer into decisions for the call page, and forwards
 * user actions to the engine. The constructor watches both values; wasOffered_ and lastStatus_
 * hold what was seen last, so that only a real transition rings, cleans up or leaves. Leaving is
 * mostly delayed by a second, and each delayed check reads the state afresh when it fires. close()
 * ends the watching, and the destructor calls it too, so the engine must outlive the controller.
 */
#include "presentation/screens/call/call_controller.h"

#include "core/clock.h"
#include "core/locales/translate.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "core/utils/app_logger.h"
#include "presentation/widgets/toast.h"

#include <QPointer>
#include <QTimer>

namespace tolvane {
namespace {

constexpr qint64 kLeaveDelayMs = 1000;

// Each route is filled in on its own, so a caller may replace one and keep the default for the
// other; afterwards both can be called without a null test.
CallPageRoutes withDefaults(CallPageRoutes routes) {
  if (!routes.currentRoute) routes.currentRoute = [] { return currentRoute(); };
  if (!routes.leaveToShell) routes.leaveToShell = [] { offUntil(); };
  return routes;
}

bool hasEnded(CallStatus status) { return status == CallStatus::Ended || status == CallStatus::Failed; }

// Runs fn once the navigator has drawn a frame, or on the next event-loop turn when there is no
// navigator. Either way fn is dropped if context is destroyed first.
void afterNextFrame(QObject* context, std::function<void()> fn) {
  if (Navigator* nav = Navigator::main()) {
    nav->afterNextFrame([guard = QPointer<QObject>(context), fn = std::move(fn)] {
      if (guard) fn();
    });
  } else {
    QTimer::singleShot(0, context, std::move(fn));
  }
}

}  // namespace

CallController::CallController(CallEngine& engine, CallPageRoutes routes, QObject* parent)
    : QObject(parent), engine_(engine), routes_(withDefaults(std::move(routes))) {
  // An offer already present counts as seen, so onIncomingChanged will not ring for it; the
  // ringtone is therefore started here.
  wasOffered_ = incoming().isIncomingCall;
  if (wasOffered_ && callState().status != CallStatus::Established) engine_.ensureIncomingRingtone();
  scheduleLeaveCheck();
  incomingWatch_ = watch(&engine_.incoming(), this, [this] { onIncomingChanged(); });
  stateWatch_ = watch(&engine_.callState(), this, [this] { onCallStateChanged(); });
  // Starting from the present status keeps a call that had already ended from being taken for a
  // fresh end at the next change.
  lastStatus_ = callState().status;
}

CallController::~CallController() { close(); }

// May run twice, once from the page and again from the destructor; closed_ makes the second call
// do nothing. Delayed checks test the same flag.
void CallController::close() {
  if (closed_) return;
  closed_ = true;
  engine_.clearTranscription();
  disconnect(incomingWatch_);
  disconnect(stateWatch_);
  stopConsultationTicker();
}

CallScreenMode CallController::mode() const {
  return callScreenMode(callState(), incoming(), engine_.hasActiveSipCall());
}

bool CallController::canMinimizeCall() const {
  const CallStatus s = callState().status;
  return s == CallStatus::Ringing || s == CallStatus::Connecting || s == CallStatus::Established;
}

QString CallController::statusText() const { return callStatusText(callState(), incoming().heading); }

CallPartyName CallController::party() const {
  const auto& number = callState().remoteNumber;
  return callPartyName(callState(), number ? engine_.directoryName(*number) : std::nullopt);
}

QString CallController::remoteDisplay() const { return party().display; }

std::optional<QString> CallController::remoteNumber() const { return party().numberLine; }

// Shows nothing when the engine gives no message or an empty one, so such a failure stays silent
// here.
void CallController::showFailure(const CallResult& result) {
  if (!result.success && result.failedToInitiateMessage && !result.failedToInitiateMessage->isEmpty())
    Toast::error(*result.failedToInitiateMessage);
}

QCoro::Task<bool> CallController::answerCall() {
  // The controller may be destroyed while the engine works. The guard is taken before the
  // suspension and tested before any member is used; result lives in the coroutine frame, so
  // returning it needs no guard.
  const QPointer<CallController> self(this);
  const CallResult result = co_await engine_.answerCall();
  if (self) showFailure(result);
  co_return result.success;
}

QCoro::Task<bool> CallController::rejectCall() {
  const QPointer<CallController> self(this);
  const CallResult result = co_await engine_.rejectCall();
  if (self) showFailure(result);
  co_return result.success;
}

QCoro::Task<> CallController::rejectWaitingCall() {
  const QPointer<CallController> self(this);
  const CallResult result = co_await engine_.rejectWaitingCall();
  if (self) showFailure(result);
}

// These tasks carry no result to report, and nothing here runs after them, so they are handed on
// without a guard.
QCoro::Task<> CallController::hangup() { return engine_.hangup(); }
QCoro::Task<> CallController::toggleMute() { return engine_.toggleMute(); }
QCoro::Task<> CallController::toggleHold() {
  const QPointer<CallController> self(this);
  const CallResult result = co_await engine_.toggleHold();
  if (self) showFailure(result);
}
// A desktop has no proximity lock to release before the speaker goes on.
QCoro::Task<> CallController::toggleSpeaker() { return engine_.toggleSpeaker(); }
QCoro::Task<> CallController::retryIncomingConnection() { return engine_.retryIncomingConnection(); }
QCoro::Task<> CallController::silenceIncomingRingtone() { return engine_.silenceIncomingRingtone(); }

// Only the page goes; no engine call is made. With another page on top nothing happens.
void CallController::minimizeCall() {
  if (canMinimizeCall() && isCallRouteOnTop()) routes_.leaveToShell();
}

// The digits are emptied before the open flag is raised, so whoever reacts to the flag finds no
// tones from an earlier keypad. A second open returns early and keeps what was typed.
void CallController::openKeypad() {
  if (isKeypadOpen.value()) return;
  dtmfDigits.set(QString());
  isKeypadOpen.set(true);
}

void CallController::closeKeypad() {
  isKeypadOpen.set(false);
  dtmfDigits.set(QString());
}

// Appends to what the keypad shows and then sends only the new tone: after "12", pressing "#"
// shows "12#" and sends "#".
void CallController::sendDtmf(const QString& digit) {
  dtmfDigits.set(dtmfDigits.value() + digit);
  engine_.sendDtmf(digit);
}

void CallController::startVoiceTranscription() {
  const std::optional<QString>& number = callState().remoteNumber;
  // The call's own number comes first; the offer's is used only while the call state has none.
  engine_.startTranscription(number ? number : incoming().callerNumber);
}

void CallController::stopVoiceTranscription() { engine_.stopTranscription(); }

void CallController::refreshTranscription() { engine_.refreshTranscription(); }

bool CallController::isCallRouteOnTop() const { return routes_.currentRoute() == routePath(Routes::call); }

void CallController::scheduleLeaveCheck() { singleShot(kLeaveDelayMs, this, [this] { leaveIfNothingToShow(); }); }

// Leaves only if every reason to stay is absent. Connecting and Established hold the page even
// when the engine reports no active SIP call.
void CallController::leaveIfNothingToShow() {
  const AppCallState& s = callState();
  if (closed_ || !isCallRouteOnTop() || incoming().isIncomingCall || engine_.hasActiveSipCall()) return;
  if (s.status == CallStatus::Established || s.status == CallStatus::Connecting) return;
  // An outgoing call leaves through the call-state rule when it ends.
  if (s.isOutgoing() || isInProgress(s.transferStatus)) return;
  logInfo("[CallController] nothing left to show, leaving the call page");
  routes_.leaveToShell();
}

void CallController::onIncomingChanged() {
  const bool offered = incoming().isIncomingCall;
  // The offer can change in other fields while it stands; only its arrival or withdrawal matters
  // here.
  if (offered == wasOffered_) return;
  wasOffered_ = offered;
  if (!offered) {
    scheduleLeaveCheck();
    return;
  }
  if (callState().status == CallStatus::Established) return;
  afterNextFrame(this, [this] {
    // Tested again because the page may have closed, or another may have covered it, since the
    // frame was requested.
    if (!closed_ && isCallRouteOnTop()) engine_.ensureIncomingRingtone();
  });
}

void CallController::onCallStateChanged() {
  const CallStatus status = callState().status;
  // Only the step into an ended state counts: Established to Ended does, Ended to Failed does not,
  // so the cleanup and the leave timer run once per end.
  const bool ended = hasEnded(status) && !hasEnded(lastStatus_);
  lastStatus_ = status;
  if (ended) {
    closeKeypad();
    engine_.clearTranscription();
    stopConsultationTicker();
    // A rejected call has no end to show, so the page leaves at once if no offer or SIP call
    // remains. If the offer is still up, its withdrawal schedules a leave check in
    // onIncomingChanged.
    if (incoming().isRejecting) {
      if (!incoming().isIncomingCall && !engine_.hasActiveSipCall() && isCallRouteOnTop()) routes_.leaveToShell();
      return;
    }
    leaveAfterEnd();
  }
  followTransferState();
}

// Checks again every second while the call still reads as ended but its leg is alive: a leg that
// goes 2.5 seconds after the end lets the page leave at 3. A new offer stops the chain, and that
// offer's withdrawal starts a check of its own.
void CallController::leaveAfterEnd() {
  singleShot(kLeaveDelayMs, this, [this] {
    if (closed_ || incoming().isIncomingCall) return;
    if (!engine_.hasActiveSipCall()) {
      routes_.leaveToShell();
      return;
    }
    // A transferred call shows its end before its leg goes (the engine drops the leg once the target
    // answers): the page waits for the leg while nothing else takes the screen.
    if (hasEnded(callState().status)) leaveAfterEnd();
  });
}

}  // namespace tolvane

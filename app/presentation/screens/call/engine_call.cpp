/*
 * Adapts the SIP, call manager, audio route and transcription services to the interface the call
 * screen uses. Most commands are forwarded unchanged and hand back the callee's own task. State
 * flows the other way: some observables are passed out directly, while the incoming offer, the
 * microphone level and the speaker flag are copied into members by watches set up in the
 * constructor. The dialer is looked up on demand, since it may not be registered.
 */
#include "presentation/screens/call/engine_call.h"

#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "presentation/screens/call/call_screen_rules.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "services/sip/audio_route_service.h"
#include "services/sip/call_manager.h"
#include "services/sip/call_transcription_service.h"
#include "services/sip/mic_level_service.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

// The name is read as Latin-1, so callers should pass plain ASCII text.
void notYet(const char* what) {
  logInfo(QStringLiteral("[CallController] %1: not available in the call engine yet").arg(QLatin1String(what)));
}

// Asks isRegistered() first and gives null when there is no dialer, so each caller needs its own
// fallback.
DialerController* registeredDialer() {
  Registry& registry = Registry::instance();
  return registry.isRegistered<DialerController>() ? registry.find<DialerController>() : nullptr;
}

}  // namespace

EngineCall::EngineCall(SipService& sip, CallManager& calls, QObject* parent)
    : QObject(parent), sip_(sip), calls_(calls) {
  // The offer is assembled from seven separate observables, and a change in any of them rebuilds
  // it whole. A new source read by mirrorIncoming() has to be added to this list too, or its
  // changes alone will not reach the screen.
  for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
           &calls_.hasIncomingCall, &calls_.incomingCallerNumber, &calls_.incomingCallerName,
           &calls_.incomingAccountName, &calls_.incomingQueueName, &calls_.incomingFromDisplayName,
           &calls_.incomingRingtoneSilenced})
    watch(source, this, [this] { mirrorIncoming(); });
  // Fills the offer once by hand, so that a call already ringing at construction is reflected
  // without waiting for a change.
  mirrorIncoming();
  const Observable<double>& level = calls_.micLevel().level;
  // Capturing the local reference by reference binds to the observable itself, not to the
  // constructor's local name, so the lambda stays valid after the constructor returns for as long
  // as that observable lives.
  watch(&level, this, [this, &level] { micLevel_.set(level.value()); }, true);
  const Observable<bool>& speaker = AudioRouteService::instance().isSpeakerOn;
  watch(&speaker, this, [this, &speaker] { speakerOn_.set(speaker.value()); }, true);
}

// Starts from a fresh offer each time, so nothing from an earlier caller carries over; fields not
// assigned here keep their defaults.
void EngineCall::mirrorIncoming() {
  IncomingCallOffer offer;
  offer.isIncomingCall = calls_.hasIncomingCall.value();
  offer.callerNumber = calls_.incomingCallerNumber.value();
  const auto number = offer.callerNumber;
  const auto directory = number ? directoryName(*number) : std::nullopt;
  const auto name = resolveCallerName(directory, number, calls_.incomingCallerName.value());
  // The first match wins: a non-empty resolved name, then the number, then the translated
  // "Unknown". With no name and the number 204 the display is "204".
  offer.callerDisplay = name && !name->isEmpty() ? *name : number ? *number : translate(QStringLiteral("Unknown"));
  // The receiver is read once, so the heading and the queue name describe the same one.
  const IncomingReceiver receiver = calls_.incomingReceiver();
  offer.heading = incomingCallHeading(receiver);
  offer.queueName = resolvedIncomingQueueName(receiver);
  offer.ringtoneSilenced = calls_.incomingRingtoneSilenced.value();
  incoming_.set(offer);
}

const Observable<AppCallState>& EngineCall::callState() const { return sip_.callState; }

// Tests for an active call object in the SIP service, independently of the value in callState().
bool EngineCall::hasActiveSipCall() const { return sip_.activeCall() != nullptr; }

std::optional<QString> EngineCall::outboundFromHeading() const { return calls_.outboundFromHeading(); }

// The contact directory is not in the program yet: the network's name and the number stand in.
std::optional<QString> EngineCall::directoryName(const QString&) const { return std::nullopt; }

QCoro::Task<CallResult> EngineCall::answerCall() { return calls_.answerCall(); }

QCoro::Task<CallResult> EngineCall::rejectCall() { return calls_.rejectCall(); }

QCoro::Task<CallResult> EngineCall::rejectWaitingCall() { return calls_.rejectWaitingCall(); }

QCoro::Task<> EngineCall::hangup() { return calls_.hangup(); }

QCoro::Task<> EngineCall::toggleMute() { return calls_.toggleMute(); }

QCoro::Task<CallResult> EngineCall::toggleHold() { return calls_.toggleHold(); }

// Does not write speakerOn_ itself: the member follows the route service's isSpeakerOn through the
// constructor's watch.
QCoro::Task<> EngineCall::toggleSpeaker() {
  logInfo("[CallManager] Toggling speaker");
  QCoro::Task<> switching = AudioRouteService::instance().toggleSpeaker();
  co_await std::move(switching);
}

void EngineCall::sendDtmf(const QString& digit) { calls_.sendDtmf(digit); }

// Completes normally after the log line, so awaiting it does not tell the caller that nothing was
// retried.
QCoro::Task<> EngineCall::retryIncomingConnection() {
  notYet("retry incoming connection");
  co_return;
}

QCoro::Task<> EngineCall::silenceIncomingRingtone() { return calls_.silenceIncomingRingtone(); }

// The manager's function is not awaited; co_return is what makes this body a coroutine and gives
// the caller a finished task.
QCoro::Task<> EngineCall::ensureIncomingRingtone() {
  calls_.ensureIncomingRingtoneForRingingScreen();
  co_return;
}

const Observable<RegistrationStatus>& EngineCall::registration() const { return sip_.registrationStatus; }

// Read from the dialer at each call, so it reflects the current selection; without a dialer there
// is no line.
std::optional<DidModel> EngineCall::selectedLine() const {
  DialerController* dialer = registeredDialer();
  return dialer ? dialer->selectedDid.value() : std::nullopt;
}

// Unlike the line, a country is always returned: the default one stands in when no dialer is
// registered.
DialCountry EngineCall::transferStartCountry() const {
  DialerController* dialer = registeredDialer();
  return dialer ? dialer->selectedCountry.value() : defaultDialCountry();
}

std::optional<QString> EngineCall::transferDialBlockReason(const QString& number, TransferAction action,
                                                           const std::optional<DidModel>& line) const {
  return calls_.outboundTransferDialBlockReason(number, action, line);
}

// The arguments are taken by value and moved on, so the caller's originals need not outlive the
// call. The other transfer and conference starters do the same.
QCoro::Task<CallResult> EngineCall::blindTransfer(QString number, std::optional<DidModel> line) {
  return calls_.blindTransfer(std::move(number), std::move(line));
}

QCoro::Task<CallResult> EngineCall::initiateAttendedTransfer(QString number, std::optional<DidModel> line) {
  return calls_.initiateAttendedTransfer(std::move(number), std::move(line));
}

QCoro::Task<CallResult> EngineCall::initiateConference(QString number, std::optional<DidModel> line) {
  return calls_.initiateConference(std::move(number), std::move(line));
}

QCoro::Task<CallResult> EngineCall::completeAttendedTransfer() { return calls_.completeAttendedTransfer(); }

QCoro::Task<CallResult> EngineCall::cancelAttendedTransfer() { return calls_.cancelAttendedTransfer(); }

QCoro::Task<CallResult> EngineCall::cancelConference() { return calls_.cancelConference(); }

QCoro::Task<CallResult> EngineCall::mergeIntoConferenceRoom(std::optional<DidModel> line) {
  return calls_.mergeIntoConferenceRoom(std::move(line));
}

// Hands out the service's own list by reference, not a copy, so later segments show up in it and
// clearing the session affects what holders of the reference see.
const ObservableList<CallTranscriptionSegment>& EngineCall::transcript() const {
  return CallTranscriptionService::instance().segments;
}

const Observable<bool>& EngineCall::isTranscriptListening() const {
  return CallTranscriptionService::instance().isListening;
}

void EngineCall::startTranscription(const std::optional<QString>& remoteNumber) {
  CallTranscriptionService::instance().startSession(remoteNumber);
}

void EngineCall::stopTranscription() { CallTranscriptionService::instance().stopSession(); }

void EngineCall::refreshTranscription() { CallTranscriptionService::instance().refresh(); }

void EngineCall::clearTranscription() { CallTranscriptionService::instance().clearSession(); }

}  // namespace tolvane

#include "presentation/screens/call/engine_call.h"

#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "presentation/screens/call/call_screen_rules.h"
#include "services/sip/call_manager.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

void notYet(const char* what) {
  logInfo(QStringLiteral("[CallController] %1: not available in the call engine yet").arg(QLatin1String(what)));
}

}  // namespace

EngineCall::EngineCall(SipService& sip, CallManager& calls, QObject* parent)
    : QObject(parent), sip_(sip), calls_(calls) {
  for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
           &calls_.hasIncomingCall, &calls_.incomingCallerNumber, &calls_.incomingCallerName,
           &calls_.incomingAccountName})
    watch(source, this, [this] { mirrorIncoming(); });
  mirrorIncoming();
}

void EngineCall::mirrorIncoming() {
  IncomingCallOffer offer;
  offer.isIncomingCall = calls_.hasIncomingCall.value();
  offer.callerNumber = calls_.incomingCallerNumber.value();
  const auto number = offer.callerNumber;
  const auto directory = number ? directoryName(*number) : std::nullopt;
  const auto name = resolveCallerName(directory, number, calls_.incomingCallerName.value());
  offer.callerDisplay = name && !name->isEmpty() ? *name : number ? *number : translate(QStringLiteral("Unknown"));
  const QString account = calls_.incomingAccountName.value().value_or(QString()).trimmed();
  offer.heading = account.isEmpty() ? translate(QStringLiteral("Incoming Call"))
                                    : translate(QStringLiteral("Incoming call on @account"), {{"account", account}});
  incoming_.set(offer);
}

const Observable<AppCallState>& EngineCall::callState() const { return sip_.callState; }

bool EngineCall::hasActiveSipCall() const { return sip_.activeCall() != nullptr; }

std::optional<QString> EngineCall::outboundFromHeading() const { return calls_.outboundFromHeading(); }

// The contact directory is not in the program yet: the network's name and the number stand in.
std::optional<QString> EngineCall::directoryName(const QString&) const { return std::nullopt; }

QCoro::Task<CallResult> EngineCall::answerCall() {
  notYet("answer");
  co_return CallResult::failure(translate(QStringLiteral("Answering calls is not available yet")));
}

QCoro::Task<CallResult> EngineCall::rejectCall() {
  co_await calls_.rejectCall();
  co_return CallResult::ok();
}

QCoro::Task<CallResult> EngineCall::rejectWaitingCall() {
  notYet("reject waiting call");
  co_return CallResult::failure(translate(QStringLiteral("No waiting call")));
}

QCoro::Task<> EngineCall::hangup() { return calls_.hangup(); }

QCoro::Task<> EngineCall::toggleMute() {
  notYet("mute");
  co_return;
}

QCoro::Task<> EngineCall::toggleHold() {
  notYet("hold");
  co_return;
}

QCoro::Task<> EngineCall::toggleSpeaker() {
  logInfo("[CallManager] Toggling speaker");
  co_return;
}

void EngineCall::sendDtmf(const QString& digit) {
  logInfo(QStringLiteral("[CallController] key tone %1 not sent: the call engine has no tone sending yet").arg(digit));
}

QCoro::Task<> EngineCall::retryIncomingConnection() {
  notYet("retry incoming connection");
  co_return;
}

QCoro::Task<> EngineCall::silenceIncomingRingtone() {
  notYet("silence ringtone");
  co_return;
}

QCoro::Task<> EngineCall::ensureIncomingRingtone() {
  notYet("incoming ringtone");
  co_return;
}

}  // namespace tolvane

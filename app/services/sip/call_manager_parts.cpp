// The call manager's operations that its parts carry out: the transfers, the conferences and the local tones.
// The screens and services keep calling the manager; the parts own the state.
#include "core/utils/app_logger.h"
#include "services/sip/call_manager.h"

namespace tolvane {

// Not a coroutine itself: it moves its arguments on and hands back the part's own task, so result
// and exceptions reach the awaiting caller unchanged. The other transfer and conference operations
// work the same way.
QCoro::Task<CallResult> CallManager::blindTransfer(QString target, std::optional<DidModel> line) {
  return transfers_.blind(std::move(target), std::move(line));
}

QCoro::Task<CallResult> CallManager::initiateAttendedTransfer(QString target, std::optional<DidModel> line) {
  return transfers_.consult(std::move(target), std::move(line));
}

QCoro::Task<CallResult> CallManager::completeAttendedTransfer() {
  return transfers_.complete();
}

QCoro::Task<CallResult> CallManager::cancelAttendedTransfer() {
  return transfers_.cancel();
}

// Answers at once instead of returning a task, so the references only need to live for the call.
std::optional<QString> CallManager::outboundTransferDialBlockReason(const QString& target, TransferAction action,
                                                                    const std::optional<DidModel>& line) const {
  return transfers_.dialBlockReason(target, action, line);
}

QCoro::Task<CallResult> CallManager::initiateConference(QString target, std::optional<DidModel> line) {
  return conferences_.initiate(std::move(target), std::move(line));
}

QCoro::Task<CallResult> CallManager::mergeConference(QString adminUri, QString memberUri,
                                                     std::optional<DidModel> line) {
  return conferences_.merge(std::move(adminUri), std::move(memberUri), std::move(line));
}

// Takes no address, unlike mergeConference: the caller chooses only the line.
QCoro::Task<CallResult> CallManager::mergeIntoConferenceRoom(std::optional<DidModel> line) {
  return conferences_.mergeIntoRoom(std::move(line));
}

QCoro::Task<CallResult> CallManager::cancelConference() {
  return conferences_.cancel();
}

// Any one of the three signs is enough: a decision already made, a notification action still
// pending, or an answer under way.
bool CallManager::incomingRingtoneHeldOff() const {
  return answerer_.decisionMade() || pendingIncomingNotificationAction.value() || isAnsweringIncoming.value();
}

void CallManager::playIncomingRingtone() {
  tones_.playIncomingRingtone();
}

void CallManager::ensureIncomingRingtoneForRingingScreen() {
  tones_.ensureIncomingRingtoneForRingingScreen();
}

// The flag is set before the stop, so a request to ring that comes in during the stop already
// finds the ring silenced.
QCoro::Task<> CallManager::silenceIncomingRingtone() {
  incomingRingtoneSilenced.set(true);
  logInfo(QStringLiteral("[CallManager] Incoming ringtone silenced by user"));
  co_await stopRingtone();
}

// The stop itself is synchronous and finished when the task is returned; the task form lets
// callers await it.
QCoro::Task<> CallManager::stopRingtone() {
  tones_.stopRingtone();
  co_return;
}

void CallManager::playOutgoingRingback() {
  tones_.playOutgoingRingback();
}

void CallManager::stopOutgoingRingback() {
  tones_.stopOutgoingRingback();
}

void CallManager::playCallWaitingBeep() {
  tones_.playCallWaitingBeep();
}

void CallManager::stopCallWaitingBeep() {
  tones_.stopCallWaitingBeep();
}

}  // namespace tolvane

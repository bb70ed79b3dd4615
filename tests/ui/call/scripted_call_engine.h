/*
 * Gives the call screens an engine without any telephony. A test writes the public fields, and the
 * overrides hand them to the code under test as observables or results; actions coming back are
 * appended to one ordered list of strings, with DTMF digits in a list of their own. ring(),
 * establish() and end() take the offer and the state through an incoming call, in that order.
 * Apart from those scripts and the start and stop of transcription, recording an action changes no
 * call value: after a mute the state is as it was.
 */
#pragma once

// A call engine whose values the test sets and whose actions it records.

#include "core/async.h"
#include "presentation/screens/call/call_engine.h"

#include <QHash>
#include <QStringList>

namespace tolvane::test {

class ScriptedCallEngine : public CallEngine {
 public:
  Observable<AppCallState> state;
  Observable<IncomingCallOffer> offer;
  Observable<bool> speaker{false};
  Observable<double> level{0.0};
  bool activeSipCall = false;
  std::optional<QString> fromHeading;
  QHash<QString, QString> directory;
  QStringList actions;
  QStringList tones;
  // Returned by answerCall() alone; rejecting and holding succeed regardless.
  CallResult answerResult = CallResult::ok();
  Observable<RegistrationStatus> registrationStatus{RegistrationStatus::Registered};
  std::optional<DidModel> line;
  DialCountry startCountry = defaultDialCountry();
  // The refusal of a transfer target by number; none for any other number.
  QHash<QString, QString> blockedTargets;
  // The answer of each transfer operation by name ("blind", "attended", "conference", "complete",
  // "cancelAttended", "cancelConference", "merge"); success when absent.
  QHash<QString, CallResult> transferResults;
  // Transfer actions that wait for their completion before they answer.
  QHash<QString, Completion> heldTransfers;
  ObservableList<CallTranscriptionSegment> segments;
  Observable<bool> listening{false};

  const Observable<AppCallState>& callState() const override { return state; }
  const Observable<IncomingCallOffer>& incoming() const override { return offer; }
  const Observable<bool>& isSpeakerOn() const override { return speaker; }
  const Observable<double>& micLevel() const override { return level; }
  bool hasActiveSipCall() const override { return activeSipCall; }
  std::optional<QString> outboundFromHeading() const override { return fromHeading; }
  std::optional<QString> directoryName(const QString& number) const override {
    if (directory.contains(number)) return directory.value(number);
    return std::nullopt;
  }

  QCoro::Task<CallResult> answerCall() override {
    actions << "answer";
    co_return answerResult;
  }
  QCoro::Task<CallResult> rejectCall() override {
    actions << "reject";
    co_return CallResult::ok();
  }
  QCoro::Task<CallResult> rejectWaitingCall() override {
    actions << "rejectWaiting";
    co_return CallResult::ok();
  }
  // The state stays untouched here: a test that wants the call to finish calls end() itself.
  QCoro::Task<> hangup() override { return record("hangup"); }
  QCoro::Task<> toggleMute() override { return record("mute"); }
  QCoro::Task<CallResult> toggleHold() override {
    actions << "hold";
    co_return CallResult::ok();
  }
  QCoro::Task<> toggleSpeaker() override { return record("speaker"); }
  void sendDtmf(const QString& digit) override { tones << digit; }
  QCoro::Task<> retryIncomingConnection() override { return record("retry"); }
  QCoro::Task<> silenceIncomingRingtone() override { return record("silence"); }
  QCoro::Task<> ensureIncomingRingtone() override { return record("ringtone"); }

  const Observable<RegistrationStatus>& registration() const override { return registrationStatus; }
  std::optional<DidModel> selectedLine() const override { return line; }
  DialCountry transferStartCountry() const override { return startCountry; }
  // The action and the line are ignored: a blocked number is refused whatever the kind of
  // transfer.
  std::optional<QString> transferDialBlockReason(const QString& number, TransferAction,
                                                 const std::optional<DidModel>&) const override {
    if (blockedTargets.contains(number)) return blockedTargets.value(number);
    return std::nullopt;
  }
  QCoro::Task<CallResult> blindTransfer(QString number, std::optional<DidModel>) override {
    return transfer("blind", number);
  }
  QCoro::Task<CallResult> initiateAttendedTransfer(QString number, std::optional<DidModel>) override {
    return transfer("attended", number);
  }
  QCoro::Task<CallResult> initiateConference(QString number, std::optional<DidModel>) override {
    return transfer("conference", number);
  }
  QCoro::Task<CallResult> completeAttendedTransfer() override { return transfer("complete"); }
  QCoro::Task<CallResult> cancelAttendedTransfer() override { return transfer("cancelAttended"); }
  QCoro::Task<CallResult> cancelConference() override { return transfer("cancelConference"); }
  QCoro::Task<CallResult> mergeIntoConferenceRoom(std::optional<DidModel>) override { return transfer("merge"); }

  const ObservableList<CallTranscriptionSegment>& transcript() const override { return segments; }
  const Observable<bool>& isTranscriptListening() const override { return listening; }
  void startTranscription(const std::optional<QString>& number) override {
    // Without a number the entry ends at the colon: "transcription:start:".
    actions << "transcription:start:" + number.value_or(QString());
    // Listening is on while there is no line yet. A start with lines already present, as when the
    // sheet is reopened, sets it to false.
    listening.set(segments.isEmpty());
  }
  void stopTranscription() override {
    actions << "transcription:stop";
    listening.set(false);
  }
  void refreshTranscription() override { actions << "transcription:refresh"; }
  void clearTranscription() override { actions << "transcription:clear"; }

  // Incoming call scripts.
  void ring(const QString& number, const QString& name = {}) {
    // The offer goes first so that code reacting to the state change already finds the caller.
    // Without a name the number is displayed, while remoteName stays empty rather than repeating
    // the number.
    offer.set({.isIncomingCall = true, .callerNumber = number, .callerDisplay = name.isEmpty() ? number : name,
               .heading = "Incoming Call"});
    state.set({.status = CallStatus::Ringing, .direction = CallDirection::Incoming, .remoteNumber = number,
               .remoteName = name.isEmpty() ? std::nullopt : std::optional<QString>(name)});
    activeSipCall = true;
  }
  void establish(qint64 seconds = 0) {
    offer.set({});
    // Builds on the current state, so the number and name set by ring() carry over:
    // ring("+15550100", "Front Desk") and establish(30) give a 30-second call with Front Desk.
    state.set(state.value().copyWith({.status = CallStatus::Established, .durationSeconds = seconds}));
  }
  void end(CallEndReason reason = CallEndReason::Normal) {
    // Cleared before the values change, so code that reacts to the end already sees no active
    // call.
    activeSipCall = false;
    offer.set({});
    state.set(state.value().copyWith({.status = CallStatus::Ended, .endReason = reason}));
  }

 private:
  // The number is taken by value because the coroutine may suspend, and its frame then keeps the
  // text alive. Logged as "blind:+15550100" with a number and as "complete" without one.
  QCoro::Task<CallResult> transfer(const char* name, QString number = {}) {
    const QString key = QString::fromLatin1(name);
    actions << (number.isEmpty() ? key : key + ":" + number);
    // The action is logged before the wait, so a test can see that the transfer has begun while
    // its completion is still pending.
    if (heldTransfers.contains(key)) co_await heldTransfers.value(key);
    // Looked up after the wait: a result set while the transfer is held is the one returned.
    co_return transferResults.value(key, CallResult::ok());
  }
  QCoro::Task<> record(const char* action) {
    actions << QString::fromLatin1(action);
    co_return;
  }
};

}  // namespace tolvane::test

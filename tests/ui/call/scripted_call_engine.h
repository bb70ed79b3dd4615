#pragma once

// A call engine whose values the test sets and whose actions it records.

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
  CallResult answerResult = CallResult::ok();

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

  // Incoming call scripts.
  void ring(const QString& number, const QString& name = {}) {
    offer.set({.isIncomingCall = true, .callerNumber = number, .callerDisplay = name.isEmpty() ? number : name,
               .heading = "Incoming Call"});
    state.set({.status = CallStatus::Ringing, .direction = CallDirection::Incoming, .remoteNumber = number,
               .remoteName = name.isEmpty() ? std::nullopt : std::optional<QString>(name)});
    activeSipCall = true;
  }
  void establish(qint64 seconds = 0) {
    offer.set({});
    state.set(state.value().copyWith({.status = CallStatus::Established, .durationSeconds = seconds}));
  }
  void end(CallEndReason reason = CallEndReason::Normal) {
    activeSipCall = false;
    offer.set({});
    state.set(state.value().copyWith({.status = CallStatus::Ended, .endReason = reason}));
  }

 private:
  QCoro::Task<> record(const char* action) {
    actions << QString::fromLatin1(action);
    co_return;
  }
};

}  // namespace tolvane::test

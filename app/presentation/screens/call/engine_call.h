#pragma once

// The in-call screen's engine interface over the telephony engine's services. Operations the engine does
// not offer yet are logged here, never dropped silently.

#include "presentation/screens/call/call_engine.h"

#include <QObject>

namespace tolvane {

class CallManager;
class SipService;

class EngineCall : public QObject, public CallEngine {
  Q_OBJECT
 public:
  EngineCall(SipService& sip, CallManager& calls, QObject* parent = nullptr);

  const Observable<AppCallState>& callState() const override;
  const Observable<IncomingCallOffer>& incoming() const override { return incoming_; }
  const Observable<bool>& isSpeakerOn() const override { return speakerOn_; }
  const Observable<double>& micLevel() const override { return micLevel_; }
  bool hasActiveSipCall() const override;
  std::optional<QString> outboundFromHeading() const override;
  std::optional<QString> directoryName(const QString& number) const override;

  QCoro::Task<CallResult> answerCall() override;
  QCoro::Task<CallResult> rejectCall() override;
  QCoro::Task<CallResult> rejectWaitingCall() override;
  QCoro::Task<> hangup() override;
  QCoro::Task<> toggleMute() override;
  QCoro::Task<CallResult> toggleHold() override;
  QCoro::Task<> toggleSpeaker() override;
  void sendDtmf(const QString& digit) override;
  QCoro::Task<> retryIncomingConnection() override;
  QCoro::Task<> silenceIncomingRingtone() override;
  QCoro::Task<> ensureIncomingRingtone() override;

 private:
  void mirrorIncoming();

  SipService& sip_;
  CallManager& calls_;
  Observable<IncomingCallOffer> incoming_;
  Observable<bool> speakerOn_{false};
  Observable<double> micLevel_{0.0};
};

}  // namespace tolvane

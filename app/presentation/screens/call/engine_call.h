/*
 * Declares the adapter that lets the call screen work against CallEngine without knowing the
 * services behind it. It keeps references to the SIP service and the call manager, plus three
 * observables of its own that mirror service state for the screen to watch. Everything else is
 * forwarded or looked up at the time of the call.
 */
#pragma once

// The in-call screen's engine interface over the telephony engine's services. Operations the engine does
// not offer yet are logged here, never dropped silently.

#include "presentation/screens/call/call_engine.h"

#include <QObject>

namespace tolvane {

class CallManager;
class SipService;

// QObject has to stay the first base, as Qt's moc requires with multiple inheritance.
class EngineCall : public QObject, public CallEngine {
  Q_OBJECT
 public:
  // Both services are held by reference and not owned, so they must outlive this object.
  EngineCall(SipService& sip, CallManager& calls, QObject* parent = nullptr);

  const Observable<AppCallState>& callState() const override;
  // These three return members, so the references are valid only as long as this object;
  // callState() and registration() return the SIP service's own observables instead.
  const Observable<IncomingCallOffer>& incoming() const override { return incoming_; }
  const Observable<bool>& isSpeakerOn() const override { return speakerOn_; }
  const Observable<double>& micLevel() const override { return micLevel_; }
  bool hasActiveSipCall() const override;
  std::optional<QString> outboundFromHeading() const override;
  // Currently gives no name for any number, so callers must handle an empty result.
  std::optional<QString> directoryName(const QString& number) const override;

  QCoro::Task<CallResult> answerCall() override;
  QCoro::Task<CallResult> rejectCall() override;
  QCoro::Task<CallResult> rejectWaitingCall() override;
  QCoro::Task<> hangup() override;
  QCoro::Task<> toggleMute() override;
  QCoro::Task<CallResult> toggleHold() override;
  QCoro::Task<> toggleSpeaker() override;
  void sendDtmf(const QString& digit) override;
  // Only logs that the operation is not available; no connection is retried.
  QCoro::Task<> retryIncomingConnection() override;
  QCoro::Task<> silenceIncomingRingtone() override;
  QCoro::Task<> ensureIncomingRingtone() override;

  const Observable<RegistrationStatus>& registration() const override;
  std::optional<DidModel> selectedLine() const override;
  DialCountry transferStartCountry() const override;
  std::optional<QString> transferDialBlockReason(const QString& number, TransferAction action,
                                                 const std::optional<DidModel>& line) const override;
  QCoro::Task<CallResult> blindTransfer(QString number, std::optional<DidModel> line) override;
  QCoro::Task<CallResult> initiateAttendedTransfer(QString number, std::optional<DidModel> line) override;
  QCoro::Task<CallResult> initiateConference(QString number, std::optional<DidModel> line) override;
  QCoro::Task<CallResult> completeAttendedTransfer() override;
  QCoro::Task<CallResult> cancelAttendedTransfer() override;
  QCoro::Task<CallResult> cancelConference() override;
  QCoro::Task<CallResult> mergeIntoConferenceRoom(std::optional<DidModel> line) override;

  const ObservableList<CallTranscriptionSegment>& transcript() const override;
  const Observable<bool>& isTranscriptListening() const override;
  void startTranscription(const std::optional<QString>& remoteNumber) override;
  void stopTranscription() override;
  void refreshTranscription() override;
  void clearTranscription() override;

 private:
  // Rebuilds incoming_ from the call manager's observables; it runs once at construction and again
  // on each change of a watched source.
  void mirrorIncoming();

  SipService& sip_;
  CallManager& calls_;
  Observable<IncomingCallOffer> incoming_;
  // Written only by the watch on the audio route service, not by toggleSpeaker().
  Observable<bool> speakerOn_{false};
  Observable<double> micLevel_{0.0};
};

}  // namespace tolvane

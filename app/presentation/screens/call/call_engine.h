#pragma once

// What the in-call screen needs of the telephony engine: the current call, the offer of an incoming call,
// the audio route and the call actions. The screen holds no call logic: every action goes through here.

#include "core/observable.h"
#include "models/call_transcription_segment.h"
#include "models/did_model.h"
#include "models/dial_countries.h"
#include "services/sip/app_call_state.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tolvane {

// The offer of an incoming call (first or waiting) as the call manager publishes it.
struct IncomingCallOffer {
  // An incoming call is being offered, ringing or waiting.
  bool isIncomingCall = false;
  // Announced by a notification or the socket; its INVITE has not arrived yet.
  bool isAwaitingSip = false;
  std::optional<QString> setupError;
  std::optional<QString> callerNumber;
  // The directory's name for the caller, else the network's name, else the number.
  QString callerDisplay;
  QString heading;
  std::optional<QString> queueName;
  bool ringtoneSilenced = false;
  bool answerTaken = false;
  // "PICKUP", "DISCONNECT" or "DISMISS" queued from a notification.
  std::optional<QString> pendingAction;
  // A ringing call was just rejected; the screen shows nothing until it leaves.
  bool isRejecting = false;

  bool isAnsweringQueued() const { return pendingAction == QStringLiteral("PICKUP"); }
  bool isDecliningQueued() const {
    return pendingAction == QStringLiteral("DISCONNECT") || pendingAction == QStringLiteral("DISMISS");
  }
  bool operator==(const IncomingCallOffer&) const = default;
};

class CallEngine {
 public:
  virtual ~CallEngine() = default;

  virtual const Observable<AppCallState>& callState() const = 0;
  virtual const Observable<IncomingCallOffer>& incoming() const = 0;
  virtual const Observable<bool>& isSpeakerOn() const = 0;
  // The microphone level, 0 to 1.
  virtual const Observable<double>& micLevel() const = 0;
  virtual bool hasActiveSipCall() const = 0;
  // "Dialing from <line>" for an outgoing call shown with its caller-id line.
  virtual std::optional<QString> outboundFromHeading() const = 0;
  // The contact directory's name for a number.
  virtual std::optional<QString> directoryName(const QString& number) const = 0;

  virtual QCoro::Task<CallResult> answerCall() = 0;
  virtual QCoro::Task<CallResult> rejectCall() = 0;
  virtual QCoro::Task<CallResult> rejectWaitingCall() = 0;
  virtual QCoro::Task<> hangup() = 0;
  virtual QCoro::Task<> toggleMute() = 0;
  // Fails when the hold or resume could not be sent or the far end refused it.
  virtual QCoro::Task<CallResult> toggleHold() = 0;
  virtual QCoro::Task<> toggleSpeaker() = 0;
  virtual void sendDtmf(const QString& digit) = 0;
  virtual QCoro::Task<> retryIncomingConnection() = 0;
  virtual QCoro::Task<> silenceIncomingRingtone() = 0;
  virtual QCoro::Task<> ensureIncomingRingtone() = 0;

  // Transfers and conferences. The caller-id line and start country are the dialer's while it exists.
  virtual const Observable<RegistrationStatus>& registration() const = 0;
  virtual std::optional<DidModel> selectedLine() const = 0;
  virtual DialCountry transferStartCountry() const = 0;
  virtual std::optional<QString> transferDialBlockReason(const QString& number, TransferAction action,
                                                         const std::optional<DidModel>& line) const = 0;
  virtual QCoro::Task<CallResult> blindTransfer(QString number, std::optional<DidModel> line) = 0;
  virtual QCoro::Task<CallResult> initiateAttendedTransfer(QString number, std::optional<DidModel> line) = 0;
  virtual QCoro::Task<CallResult> initiateConference(QString number, std::optional<DidModel> line) = 0;
  virtual QCoro::Task<CallResult> completeAttendedTransfer() = 0;
  virtual QCoro::Task<CallResult> cancelAttendedTransfer() = 0;
  virtual QCoro::Task<CallResult> cancelConference() = 0;
  // Takes a free room for the merge and gives it back when the merge fails.
  virtual QCoro::Task<CallResult> mergeIntoConferenceRoom(std::optional<DidModel> line) = 0;

  // The live transcription of the call on screen.
  virtual const ObservableList<CallTranscriptionSegment>& transcript() const = 0;
  virtual const Observable<bool>& isTranscriptListening() const = 0;
  virtual void startTranscription(const std::optional<QString>& remoteNumber) = 0;
  virtual void stopTranscription() = 0;
  virtual void refreshTranscription() = 0;
  virtual void clearTranscription() = 0;
};

}  // namespace tolvane

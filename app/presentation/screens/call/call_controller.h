#pragma once

// The in-call page's controller. It owns no call logic: it decides what the page shows, its status line and
// when the page leaves, keeps the small state of the keypad and transfer sheets, and hands every call action
// to the engine. The transfer operations are in call_controller_transfer.cpp.

#include "core/clock.h"
#include "core/observable.h"
#include "presentation/screens/call/call_engine.h"
#include "presentation/screens/call/call_screen_rules.h"

#include <QObject>

#include <functional>

namespace tolvane {

// Where the page is and how it leaves; the main navigator by default.
struct CallPageRoutes {
  std::function<QString()> currentRoute;
  // Closes pages until the shell is on top.
  std::function<void()> leaveToShell;
};

class CallController : public QObject {
  Q_OBJECT
 public:
  explicit CallController(CallEngine& engine, CallPageRoutes routes = {}, QObject* parent = nullptr);
  ~CallController() override;

  Observable<bool> isKeypadOpen{false};
  Observable<QString> dtmfDigits{QString()};
  // The kind of transfer the user chose in the transfer-type sheet.
  Observable<std::optional<TransferAction>> selectedTransferAction;
  // Seconds shown while a consultation leg is connected; 0 otherwise.
  Observable<int> transferCallDurationSeconds{0};

  CallEngine& engine() const { return engine_; }
  const AppCallState& callState() const { return engine_.callState().value(); }
  const IncomingCallOffer& incoming() const { return engine_.incoming().value(); }
  CallScreenMode mode() const;
  bool canMinimizeCall() const;
  QString statusText() const;
  QString formattedDuration() const { return formatCallDuration(callState().durationSeconds); }
  // The far end's name: the directory's, else the network's, else the number, else "Unknown".
  QString remoteDisplay() const;
  // The number under the name, only when a name other than the number is shown.
  std::optional<QString> remoteNumber() const;
  bool isSipRegistered() const { return engine_.registration().value() == RegistrationStatus::Registered; }

  QCoro::Task<bool> answerCall();
  QCoro::Task<bool> rejectCall();
  QCoro::Task<> rejectWaitingCall();
  QCoro::Task<> hangup();
  QCoro::Task<> toggleMute();
  QCoro::Task<> toggleHold();
  QCoro::Task<> toggleSpeaker();
  QCoro::Task<> retryIncomingConnection();
  QCoro::Task<> silenceIncomingRingtone();
  void minimizeCall();

  void openKeypad();
  void closeKeypad();
  void sendDtmf(const QString& digit);

  // Transfers, consultations and conferences; failures show as error toasts.
  void onTransferTypeSelected(TransferAction action);
  QCoro::Task<bool> initiateTransfer(QString number);
  QCoro::Task<bool> completeTransfer();
  QCoro::Task<bool> makeConference();
  QCoro::Task<> cancelTransferCall();
  void clearTransferAction();
  std::optional<QString> transferDialBlockingReason(const QString& number, TransferAction action) const;
  // A tone on the call during a consultation; the keypad sheet's digits are not touched.
  void sendTransferDtmf(const QString& digit);
  bool isConsultationTickerRunning() const { return consultationTicker_.isActive(); }

  void startVoiceTranscription();
  void stopVoiceTranscription();
  void refreshTranscription();

  // The page closes: delayed checks scheduled before do nothing.
  void close();
  bool isClosed() const { return closed_; }

 private:
  CallPartyName party() const;
  bool isCallRouteOnTop() const;
  void scheduleLeaveCheck();
  void leaveIfNothingToShow();
  void onIncomingChanged();
  void onCallStateChanged();
  void leaveAfterEnd();
  void showFailure(const CallResult& result);
  // The consultation ticker and the end of a blind transfer follow the call state.
  void followTransferState();
  void stopConsultationTicker();

  CallEngine& engine_;
  CallPageRoutes routes_;
  bool closed_ = false;
  bool wasOffered_ = false;
  CallStatus lastStatus_ = CallStatus::Idle;
  QMetaObject::Connection incomingWatch_;
  QMetaObject::Connection stateWatch_;
  ClockTimer consultationTicker_;
};

}  // namespace tolvane

#pragma once

// The in-call page's controller. It owns no call logic: it decides what the page shows, its status line and
// when the page leaves, keeps the keypad sheet's small state, and hands every call action to the engine.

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
  // The transfer and transcription sheets open only on an established call.
  void requestTransferSheet();
  void requestTranscriptionSheet();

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
  void showFailure(const CallResult& result);

  CallEngine& engine_;
  CallPageRoutes routes_;
  bool closed_ = false;
  bool wasOffered_ = false;
  CallStatus lastStatus_ = CallStatus::Idle;
  QMetaObject::Connection incomingWatch_;
  QMetaObject::Connection stateWatch_;
};

}  // namespace tolvane

#pragma once

// The SIP endpoint of one signed-in account: it owns the account's user agent (a LaneAgent), keeps the
// account registered at the voice host over a secure WebSocket, notices a REGISTER that never answers,
// retries with a bounded back-off, un-registers at sign-out and shuts the agent down when the account goes.
//
// Registration attempts of one lane run one after another; each takes a generation number, and an attempt
// overtaken by a newer one, a transport abort or disposal notices it after every wait and stops. A lane with
// a live call refuses registration attempts, reconnects and transport restarts: they would drop the call.

#include "core/clock.h"
#include "core/async.h"
#include "core/observable.h"
#include "models/user_model.h"
#include "services/sip/app_call_state.h"
#include "services/sip/dialog_info.h"
#include "services/sip/lane_agent.h"
#include "services/sip/lane_call.h"
#include "services/sip/lane_call_event.h"
#include "services/sip/lane_callbacks.h"
#include "services/sip/outcome_waiter.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

struct IceRecovery;

class SipAccountLane : public QObject, public varrow::VarrowHelperListener {
  Q_OBJECT
 public:
  // Makes the user agent a lane drives; tests hand in a scripted one.
  using HelperFactory = std::function<std::unique_ptr<LaneAgent>()>;
  static void setHelperFactory(HelperFactory factory);

  SipAccountLane(qint64 accountUserId, UserModel user);
  ~SipAccountLane() override;

  qint64 accountUserId() const { return accountUserId_; }
  const UserModel& user() const { return user_; }
  // SipService hands in the account's current record on every sync (a new password or extension).
  void setUser(UserModel user) { user_ = std::move(user); }
  LaneAgent& helper() { return *helper_; }
  const QString& contactHost() const { return contactHost_; }

  Observable<RegistrationStatus> registrationStatus{RegistrationStatus::Unregistered};
  // The lane's call (placed or received), kept from the session's start until it ends; the pinned call that
  // stands in for it while a transfer or conference reshuffles the legs; the next other call is a
  // consultation dial.
  LaneCallPtr currentCall;
  LaneCallPtr activeCallOverride;
  bool expectingSecondaryCall = false;
  // The second leg (a consultation dial, a conference participant or a waiting call); its handle only while
  // it is not yet connected.
  std::optional<QString> secondaryCallId;
  LaneCallPtr secondaryInviteCall;
  // Calls whose BYE waits for the transport: their events change nothing.
  QSet<QString> queuedHangupCallIds;
  Observable<AppCallState> callState;
  // Ends the session call as the lane does when it ends by itself: the state, the report, the call gone.
  void endSessionCall(const AppCallState& ended) { reportSessionEnd(ended); }
  // Calls of the account on its other devices, from the dialog subscription; empty while none runs.
  Observable<QList<RemoteDeviceCall>> pullableCalls;
  // A pull of another device's call is under way: from the request until its INVITE is answered or fails.
  Observable<bool> isPullingCall{false};
  Observable<std::optional<QString>> pullingCallId;
  // The far end's audio of the session call; none before it arrives and after the call.
  rtc::StreamPtr remoteStream;
  LaneCallbacks callbacks;

  bool isInitialized() const { return initialized_; }
  bool isTransportStarted() const { return transportStarted_; }
  bool isDisposed() const { return disposed_; }
  bool isReleasingDialogs() const { return releasingDialogs_; }
  // Set while the call manager releases the account's calls: no waiting call is promoted meanwhile.
  void setReleasingDialogs(bool releasing) { releasingDialogs_ = releasing; }
  int reconnectAttempts() const { return reconnectAttempts_; }
  bool reconnectPending() const { return reconnectTimer_.isActive(); }
  bool hasLiveCall() const;

  QCoro::Task<> initialize();
  // Queues a registration attempt; completes when that attempt has run (its outcome comes as events).
  QCoro::Task<> registerLane(bool force = false);
  QCoro::Task<> tryReconnect(bool force = false);
  QCoro::Task<bool> waitUntilRegistered(qint64 limitMs);
  QCoro::Task<> refreshRegistration();
  QCoro::Task<> endDialogsForLogout(bool laneIsClosing = false);
  QCoro::Task<> dispose();

  // VarrowHelperListener
  void registrationStateChanged(const varrow::RegistrationState& state) override;
  void transportStateChanged(const varrow::TransportState& state) override;
  void callStateChanged(varrow::Call& call, const varrow::CallState& state) override;
  // One call event: which leg it concerns, what the shown state becomes, which slots fire. Runs to the end
  // before the next event; the slots run inside it.
  void handleCallEvent(const LaneCallEvent& event);
  // Messages, dialog notices and re-INVITE offers reach the lane with the call-session events.
  void onNewMessage(const varrow::SIPMessageRequest&) override {}
  void onNewNotify(const varrow::Notify& notify) override;
  // One dialog-info body of the account's subscription.
  void handleDialogNotify(const QString& body);
  bool hasDialogSubscription() const { return dialogSubscriber_ != nullptr; }
  // Takes over the call `callId` of another device of the account: an INVITE to our own address naming that
  // dialog in Replaces. False when refused here (no call id, no address, a pull or a call under way) or
  // when the stack sends nothing.
  bool pullRemoteCall(const QString& callId, const QVariantMap& mediaConstraints);
  // What to show for the call that carries a pull while the PBX names only ourselves as its far end; none
  // for any other call, and once the PBX names the real party.
  std::optional<QString> pulledDisplay(const LaneCall& call) const;
  void onNewReinvite(const varrow::ReInvite& reinvite) override;
  // Shows the far end that the session now names (after a re-INVITE or a connected-line change).
  void applyConnectedLineDisplay();

  // Media recovery: every answered call's ICE state and inbound audio are watched; a broken path shows the
  // call reconnecting and is restored with ICE restarts and re-INVITEs, or the call ends as lost.
  // The machine's network changed: during a call the socket is dropped (it reconnects at once) and every
  // call starts recovering.
  void notifyNetworkChanged();
  // The user hangs up while the lane is reconnecting: without a connected transport the BYE waits for the
  // next registration and the call shows ended at once.
  void endCallDuringRecovery(const LaneCallPtr& call);
  bool isMediaRecovering() const;
  // A recovery runs, or the started transport is not connected.
  bool isReconnecting() const;

 private:
  QCoro::Task<> registrationBody(bool force);
  void startWatchdog();
  void onWatchdog();
  void abortTransport();
  void scheduleReconnect(bool force = false, bool immediate = false);
  void completeRegistrationWaiter(bool value);
  QCoro::Task<> unregisterOnce();
  QCoro::Task<> runUnregister(Lifetime::Token alive);
  void forgetTransport();

  void handleSecondaryEvent(const LaneCallEvent& event, bool consultation, CallDirection direction,
                            const std::optional<QString>& remoteNumber, const std::optional<QString>& remoteName);
  void handleSessionEnd(const LaneCallEvent& event, const LaneCallPtr& previous, CallDirection direction);
  bool promoteCallWaitingIfEligible(const QString& endingCallId);
  void handleReferState();
  void forgetSessionCall();
  // Writes the ended state, reports it, then drops the transfer fields unless the report revived the call.
  void reportSessionEnd(const AppCallState& ended);
  void notifyIncoming(const std::optional<QString>& number, const std::optional<QString>& name);

  // The account's dialog subscription: started at every registration (a re-established connection needs a
  // new one: the server's points at the old connection), renewed with back-off when it fails or ends.
  void startDialogSubscription();
  void stopDialogSubscription();
  void dropDialogSubscription();
  void scheduleDialogResubscribe();
  void pullLog(const QString& text) const;
  // The pull's own steps inside the call events: its INVITE started, answered, or over.
  void notePullInitiated(const QString& callId);
  void notePullEstablished(const QString& callId);
  // The text a pull that failed before its answer shows; none when the call carries no pull.
  std::optional<QString> pullFailureMessage(const QString& callId, bool wasEstablished, std::optional<int> statusCode);
  void clearPullTracking();
  // The far end's number and name of a call as shown: the pulled call's label while the PBX names ourselves.
  std::pair<std::optional<QString>, std::optional<QString>> remotePartyOf(const LaneCall& call) const;

  // Media recovery's steps (sip_account_lane_recovery.cpp).
  void trackIceRecovery(const LaneCallEvent& event);
  void onIceStateDuringCall(const std::shared_ptr<IceRecovery>& record, rtc::IceConnectionState state);
  QCoro::Task<> checkInboundAudio(std::shared_ptr<IceRecovery> record);
  void beginRecovery(const std::shared_ptr<IceRecovery>& record, const QString& reason);
  void tickIceRecovery(const std::shared_ptr<IceRecovery>& record);
  void restartIce(const std::shared_ptr<IceRecovery>& record);
  void onReinviteSucceeded(const std::shared_ptr<IceRecovery>& record);
  void onReinviteFailed(const std::shared_ptr<IceRecovery>& record, std::optional<int> status);
  void kickRecoveries(bool resetBackoff = false);
  void beginRecoveryForAllCalls(const QString& reason);
  void setReconnecting(const LaneCall& call, bool reconnecting);
  void endCallAsLost(const std::shared_ptr<IceRecovery>& record);
  void flushPendingHangups();
  void stopRecoveries();
  void forgetRecovery(const QString& callId);
  bool hasLiveCallSession() const;
  bool anyReinviteInFlight() const;
  // A free-text line of the SIP call log for this account.
  void recoveryLog(const QString& text) const;

  void log(const QString& text) const;
  void debug(const QString& text) const;
  void warn(const QString& text) const;
  void error(const QString& text, const QString& failure = {}) const;

  const qint64 accountUserId_;
  UserModel user_;
  std::unique_ptr<LaneAgent> helper_;
  QString contactHost_;
  bool initialized_ = false;
  bool transportStarted_ = false;
  std::optional<QString> transportUri_;
  std::optional<QString> transportAuthUser_;
  // Kept to notice a changed SIP password: the running agent would go on answering challenges with the old one.
  std::optional<QString> transportPassword_;
  std::optional<qint64> lastRegisterAttemptAtMs_;
  std::unique_ptr<LaneDialogSubscription> dialogSubscriber_;
  quint64 dialogSubscription_ = 0;
  bool dialogNotified_ = false;
  ClockTimer dialogResubscribeTimer_;
  ClockTimer dialogFirstNotifyTimer_;
  int dialogResubscribeAttempts_ = 0;
  PullableCallsTracker pullTracker_;
  std::optional<QString> pendingPullLabel_;
  std::optional<QString> pullRequestedCallId_;
  std::optional<QString> pulledCallId_;
  std::optional<QString> pulledCallLabel_;
  // The host's leg to a conference room, from its INVITE while the merge waits for it.
  std::optional<QString> conferenceHostCallId_;
  ClockTimer registeringWatchdog_;
  ClockTimer reconnectTimer_;
  int reconnectAttempts_ = 0;
  Generation registerGeneration_;
  // The tail of the queue of registration attempts.
  Completion registerChain_;
  std::optional<OutcomeWaiter> registrationWaiter_;
  std::optional<Completion> unregisterInFlight_;
  bool releasingDialogs_ = false;
  bool disposed_ = false;
  std::map<QString, std::shared_ptr<IceRecovery>> iceRecoveries_;
  // Calls whose BYE waits for the next registration.
  std::vector<LaneCallPtr> pendingHangups_;
  std::optional<qint64> lastNetworkChangeCloseAtMs_;
  // Coroutines of this lane hold it and stop when the lane is gone.
  Lifetime lifetime_;
};

}  // namespace tolvane

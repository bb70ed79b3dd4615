#pragma once

// The SIP endpoint of one signed-in account: it owns the account's user agent (a LaneAgent), listens to it
// and hands each notice to the part it concerns:
//   LaneRegistration   keeps the account registered (settings, transport, watchdog, back-off, un-REGISTER);
//   LaneCalls          the call events, the shown call state and the release of the calls at sign-out;
//   LaneCallRecovery   the media recovery of answered calls and the BYEs that wait for the transport;
//   LaneDialogWatch    the subscription to the account's own dialogs and its list of other devices' calls;
//   LaneCallPull       taking over one of those calls.
// The legs and the shown state (LaneCallLegs, read through legs()) and the observables below are the lane's
// face: SipService, the call manager and the screens read them. The lane alone writes the legs; the call
// manager changes them only through the lane's named operations below.

#include "core/async.h"
#include "core/observable.h"
#include "models/user_model.h"
#include "services/sip/app_call_state.h"
#include "services/sip/dialog_info.h"
#include "services/sip/lane_agent.h"
#include "services/sip/lane_call.h"
#include "services/sip/lane_call_event.h"
#include "services/sip/lane_call_legs.h"
#include "services/sip/lane_call_pull.h"
#include "services/sip/lane_call_recovery.h"
#include "services/sip/lane_callbacks.h"
#include "services/sip/lane_calls.h"
#include "services/sip/lane_dialog_watch.h"
#include "services/sip/lane_log.h"
#include "services/sip/lane_registration.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace tolvane {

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
  // The slots the lane fires as its calls move; SipService fills them.
  LaneCallbacks callbacks;

  const LaneCallLegs& legs() const { return legs_; }
  const Observable<AppCallState>& callState() const { return legs_.callState(); }
  // The call manager's changes to the shown state and the legs.
  void showCallState(const AppCallState& state) { legs_.show(state); }
  // Pins the call the screens show in place of the lane's call while a transfer or conference reshuffles the
  // legs; none unpins it.
  void pinShownCall(LaneCallPtr call) { legs_.pin(std::move(call)); }
  // The next other call of the lane is a consultation dial.
  void expectSecondaryCall(bool expecting) { legs_.expectSecondaryCall(expecting); }
  // The end of this call is no end of the session: its events change nothing.
  void ignoreEventsOf(const QString& callId) { legs_.queueHangup(callId); }
  // A conference merge failed: the first call and the added party are kept (the first held and pinned, the
  // added party as the second leg), or the one that is left becomes the lane's call.
  void keepLegsAfterFailedMerge(const LaneCallPtr& held, const LaneCallPtr& talking) {
    legs_.keepAfterFailedMerge(held, talking);
  }
  // Ends the session call as the lane does when it ends by itself: the state, the report, the call gone.
  void endSessionCall(const AppCallState& ended) { calls_.reportSessionEnd(ended); }
  // Calls of the account on its other devices, from the dialog subscription; empty while none runs.
  Observable<QList<RemoteDeviceCall>> pullableCalls;
  // A pull of another device's call is under way: from the request until its INVITE is answered or fails.
  Observable<bool> isPullingCall{false};
  Observable<std::optional<QString>> pullingCallId;

  bool isInitialized() const { return registration_.isInitialized(); }
  bool isTransportStarted() const { return registration_.isTransportStarted(); }
  bool isDisposed() const { return registration_.isDisposed(); }
  bool isReleasingDialogs() const { return calls_.isReleasing(); }
  // Set while the call manager releases the account's calls: no waiting call is promoted meanwhile.
  void setReleasingDialogs(bool releasing) { calls_.setReleasing(releasing); }
  int reconnectAttempts() const { return registration_.reconnectAttempts(); }
  bool reconnectPending() const { return registration_.reconnectPending(); }
  bool hasLiveCall() const { return legs_.hasLiveCall(); }

  QCoro::Task<> initialize() { return registration_.initialize(); }
  // Queues a registration attempt; completes when that attempt has run (its outcome comes as events).
  QCoro::Task<> registerLane(bool force = false) { return registration_.registerLane(force); }
  QCoro::Task<> tryReconnect(bool force = false) { return registration_.tryReconnect(force); }
  QCoro::Task<bool> waitUntilRegistered(qint64 limitMs) { return registration_.waitUntilRegistered(limitMs); }
  QCoro::Task<> refreshRegistration() { return registration_.refreshRegistration(); }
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
  void handleDialogNotify(const QString& body) { dialogs_.handleNotify(body); }
  bool hasDialogSubscription() const { return dialogs_.isRunning(); }
  // Takes over the call `callId` of another device of the account: an INVITE to our own address naming that
  // dialog in Replaces. False when refused here (no call id, no address, a pull or a call under way) or
  // when the stack sends nothing.
  bool pullRemoteCall(const QString& callId, const QVariantMap& mediaConstraints) {
    return pull_.pull(callId, mediaConstraints);
  }
  // What to show for the call that carries a pull while the PBX names only ourselves as its far end; none
  // for any other call, and once the PBX names the real party.
  std::optional<QString> pulledDisplay(const LaneCall& call) const { return pull_.pulledDisplay(call); }
  void onNewReinvite(const varrow::ReInvite& reinvite) override { calls_.onReinvite(reinvite); }
  // Shows the far end that the session now names (after a re-INVITE or a connected-line change).
  void applyConnectedLineDisplay() { calls_.applyConnectedLineDisplay(); }

  // Media recovery: every answered call's ICE state and inbound audio are watched; a broken path shows the
  // call reconnecting and is restored with ICE restarts and re-INVITEs, or the call ends as lost.
  // The machine's network changed: during a call the socket is dropped (it reconnects at once) and every
  // call starts recovering.
  void notifyNetworkChanged() { recovery_.notifyNetworkChanged(); }
  // The user hangs up while the lane is reconnecting: without a connected transport the BYE waits for the
  // next registration and the call shows ended at once.
  void endCallDuringRecovery(const LaneCallPtr& call) { recovery_.endCallDuringRecovery(call); }
  bool isMediaRecovering() const { return recovery_.isRecovering(); }
  // A recovery runs, or the started transport is not connected.
  bool isReconnecting() const { return recovery_.isReconnecting(); }

 private:
  const qint64 accountUserId_;
  UserModel user_;
  // Before the agent: what the agent's destruction still reaches finds the legs in place.
  LaneCallLegs legs_;
  std::unique_ptr<LaneAgent> helper_;
  QString contactHost_;
  LaneLog log_;
  // Coroutines and stack callbacks of the lane and its parts hold it and stop when the lane is gone.
  Lifetime lifetime_;
  LaneRegistration registration_;
  LaneCallPull pull_;
  LaneDialogWatch dialogs_;
  LaneCallRecovery recovery_;
  LaneCalls calls_;
};

}  // namespace tolvane

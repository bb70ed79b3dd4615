#pragma once

// The process-wide call controller: every call action of the interface goes through it, and it is the one
// listener of the call events of all lanes (through SipService's slots). The current call's state is not
// kept here: it is the UI call lane's AppCallState, read from SipService.callState and written through
// SipService.setUiCallState.
//
// Here: set-up and the lane events of a plain call, the call-duration timer. The parts it composes own their
// state: the legs (CallBook), the in-call controls (InCallControls), the transfers (CallTransfers), the
// conferences (CallConferences), the local tones (LocalCallTones), the microphone (CallMicrophone), outgoing
// calls, hang-up and the release at sign-out (OutgoingCalls), and the incoming side (the ringing call's
// record, announced rings and their INVITEs, the answer and decline, the notification, the dismissal, the
// memory of decided rings).

#include "core/app_lifecycle.h"
#include "core/clock.h"
#include "core/async.h"
#include "core/observable.h"
#include "models/did_model.h"
#include "models/notification_data.h"
#include "models/user_model.h"
#include "services/sip/app_call_state.h"
#include "services/sip/call_book.h"
#include "services/sip/call_conferences.h"
#include "services/sip/in_call_controls.h"
#include "services/sip/call_microphone.h"
#include "services/sip/call_pull.h"
#include "services/sip/call_tones.h"
#include "services/sip/call_transfers.h"
#include "services/sip/incoming_call_answerer.h"
#include "services/sip/incoming_call_record.h"
#include "services/sip/incoming_call_texts.h"
#include "services/sip/incoming_legs.h"
#include "services/sip/incoming_notification_follower.h"
#include "services/sip/incoming_ring_coordinator.h"
#include "services/sip/lane_call.h"
#include "services/sip/lane_callbacks.h"
#include "services/sip/local_call_tones.h"
#include "services/sip/outcome_waiter.h"
#include "services/sip/outgoing_calls.h"
#include "services/sip/ring_decision_memory.h"
#include "services/sip/ring_dismissal.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

class CdrService;
class SipAccountLane;
class SipService;

// How the call page opens and closes; the program's window fills them, the engine's own tests leave them empty.
struct CallRouteHooks {
  std::function<void()> open;
  std::function<void()> leave;
  std::function<bool()> showing;
};

// The ringing call's record is the manager's to show: the screens read it as the manager's own observables.
class CallManager : public QObject, private IncomingCallRecord {
  Q_OBJECT
 public:
  CallManager();
  // Over other collaborators (tests).
  CallManager(SipService& sip, CdrService& cdr, std::unique_ptr<CallTonePlayer> tones = nullptr);
  ~CallManager() override;
  static CallManager& instance();

  using IncomingCallRecord::hasIncomingCall;
  using IncomingCallRecord::isAnsweringIncoming;
  using IncomingCallRecord::incomingRingtoneSilenced;
  using IncomingCallRecord::incomingOverlayHidden;
  using IncomingCallRecord::awaitingSipForIncoming;
  using IncomingCallRecord::incomingAccountUserId;
  using IncomingCallRecord::incomingCallerNumber;
  using IncomingCallRecord::incomingCallerName;
  using IncomingCallRecord::incomingAccountName;
  using IncomingCallRecord::incomingAccountEmail;
  using IncomingCallRecord::incomingQueueName;
  using IncomingCallRecord::incomingFromDisplayName;
  using IncomingCallRecord::incomingCallId;
  // Test-only: names the ringing call as its notification would. Announcements of one caller are kept out
  // for a while after a decline, so a table of rings cannot name each of them that way. Nothing else calls it.
  void nameIncomingCallForTest(QString callId) { nameIncomingCall(std::move(callId)); }
  // The program's window gives the call page once at start.
  void setCallRoute(CallRouteHooks hooks) { callRoute_ = std::move(hooks); }
  using IncomingCallRecord::incomingSetupError;
  using IncomingCallRecord::pendingIncomingNotificationAction;

  // What the transfers and conferences track beside the lane's current call, as the call book holds it: only
  // the manager's operations and the lanes' events change them.
  using Legs = CallLegs;
  const Legs& legs() const { return book_.legs(); }
  bool mergeInProgress() const { return conferences_.mergeInProgress(); }
  bool conferenceJoinPending() const { return conferences_.joinPending(); }
  bool conferenceSnapshotKept() const { return conferences_.snapshotKept(); }

  LaneCallPtr activeCall() const;
  bool isSipRegistered() const;
  // The call screen reports hiding or showing its incoming-call overlay.
  void setIncomingOverlayHidden(bool hidden) { incomingOverlayHidden.set(hidden); }
  // "Dialing from <line>" while an outgoing call shows its caller-id line.
  std::optional<QString> outboundFromHeading() const { return outgoing_.fromHeading(); }
  bool callTimerRunning() const { return callTimer_.isActive(); }
  // The microphone level of the established call, sampled while the call timer runs.
  MicLevelService& micLevel() { return microphone_.level(); }

  // Checks the request, shows the dialling state and hands the INVITE to the active account's lane. Success
  // means the INVITE was handed over; every refusal is a failure the screens show.
  QCoro::Task<CallResult> makeCall(QString number, std::optional<DidModel> line) {
    return outgoing_.makeCall(std::move(number), std::move(line));
  }
  // The INVITE of makeCall, also used for consultation, participant and room legs; a failure of the SIP
  // layer escapes as an exception.
  QCoro::Task<CallResult> inviteWithMakeCallSemantics(QString number, std::optional<DidModel> line,
                                                      QString failedToInitiateMessage) {
    return outgoing_.invite(std::move(number), std::move(line), std::move(failedToInitiateMessage));
  }
  QCoro::Task<> hangup() { return outgoing_.hangup(); }
  // Takes over the call `callId` of another device of the active account (one of its lane's pullable calls);
  // success means the INVITE went out, and the call's outcome comes as the lane's events.
  QCoro::Task<CallResult> pullCall(QString callId) { return pull_.pull(std::move(callId)); }
  // Ends every call and dialog of the account (none: of all accounts) before its lane goes.
  QCoro::Task<> releaseForLogout(std::optional<qint64> accountUserId = std::nullopt) {
    return outgoing_.releaseForLogout(accountUserId);
  }
  // Answers the ringing call; a waiting second call cannot be answered while the first is established.
  QCoro::Task<CallResult> answerCall() { return answerer_.answer(); }
  // Declines the ringing call with 603 (only the waiting one while a call is established).
  QCoro::Task<CallResult> rejectCall() { return answerer_.reject(); }
  QCoro::Task<CallResult> rejectWaitingCall() { return answerer_.rejectWaiting(); }
  bool callWaitingOnEstablishedCall() const { return incomingLegs_.waitingOnEstablishedCall(); }
  // The ringing call's receiving account and queue, for its headings.
  IncomingReceiver incomingReceiver() const { return receiver(); }
  // Names the ringing call's queue from a hint (the realtime socket's, or the INVITE) unless one is known.
  void mergeIncomingCallQueueHint(std::optional<qint64> accountUserId, std::optional<QString> queueText,
                                  std::optional<QString> calledDid = std::nullopt,
                                  std::optional<qint64> queueId = std::nullopt, const SipCallView* call = nullptr) {
    rings_.mergeQueueHint(accountUserId, std::move(queueText), std::move(calledDid), queueId, call);
  }

  // Rings announced before their INVITE (incoming_ring_coordinator). The realtime socket's announcement
  // rings only for an account signed in here; seeding shows the ring and brings that account's
  // registration up, retrying every 3 s while it cannot.
  QCoro::Task<> announceIncomingCall(NotificationData announcement) { return rings_.announce(std::move(announcement)); }
  QCoro::Task<> seedIncomingFromNotification(NotificationData data, bool postSystemBanner = true) {
    return rings_.seedFromNotification(std::move(data), postSystemBanner);
  }
  QCoro::Task<> warmSipForIncomingNotification(std::optional<qint64> accountUserId, bool force = false) {
    return rings_.warmSip(accountUserId, force);
  }
  QCoro::Task<> retryIncomingCallConnection() { return rings_.retryConnection(); }
  void reconcileIncomingUiAfterSipReady() { rings_.reconcileAfterSipReady(); }
  void mergeIncomingCallAccountHint(qint64 accountUserId, std::optional<QString> name, std::optional<QString> email) {
    rings_.mergeAccountHint(accountUserId, std::move(name), std::move(email));
  }
  // An answer given before the INVITE: carried out once the INVITE can be resolved.
  void deferIncomingNotificationAction() { deferAnswer(); }
  void markPendingIncomingCallRouteOpen() { rings_.markPendingRouteOpen(); }
  bool takePendingIncomingCallRouteOpen() { return rings_.takePendingRouteOpen(); }
  bool hasIncomingSipCallReady() const { return incomingLegs_.sipCallReady(); }
  bool incomingSipRetryRunning() const { return rings_.retryRunning(); }

  // The incoming-call notification (incoming_notification_follower) follows the window and whether the call
  // page is on top: it stands in for the ringing screen while that is out of sight and goes while it shows. A
  // call that waits during an established call raises only the quiet call-waiting toast, while the window is
  // in the background.
  QCoro::Task<> syncIncomingCallNotificationWithLifecycle(AppLifecycleState state) {
    return notification_.followLifecycle(state);
  }
  // The window reports, after each navigation, whether the call page is the page on top.
  QCoro::Task<> syncIncomingCallNotificationWithCallPage(bool callPageOnTop) {
    return notification_.followCallPage(callPageOnTop);
  }
  // A call notification that arrives while the program runs brings the incoming-call alert into line.
  QCoro::Task<> handleIncomingCallPushWhileAppOpen(NotificationData data) {
    return notification_.followPushWhileAppOpen(std::move(data));
  }
  // Posts the notification again (a better caller name, or the queue, became known) unless the ringing
  // screen shows.
  QCoro::Task<> repostIncomingCallNotification() { return notification_.repost(); }
  // An alert arrived while the ringing screen shows: the incoming-call notification goes, and so does the
  // alert's own notification when it is another one.
  void dismissIncomingCallBanner(qint64 notificationId) { notification_.dismissBanner(notificationId); }
  // The call bubble shows, or the main window is shown and focused.
  bool isAppInForeground() const { return notification_.isAppInForeground(); }
  bool isIncomingRingingScreenVisible() const { return notification_.isRingingScreenVisible(); }

  // Ends the local ring of a call that a push reports ended ("remote"), missed ("missed") or answered on
  // another device ("answered elsewhere"). A push for another call leaves a live SIP ring of another caller
  // alone, and nothing changes while a call is established and nothing rings.
  QCoro::Task<> dismissIncomingRingingFromRemote(NotificationData notification,
                                                 QString reason = QStringLiteral("remote")) {
    return dismissal_.dismissFromRemote(std::move(notification), std::move(reason));
  }
  QCoro::Task<> handleCallAnsweredElsewhere(NotificationData notification) {
    return dismissal_.dismissFromRemote(std::move(notification), QStringLiteral("answered elsewhere"));
  }
  // The decline button of a call notification. It declines (603) only the call the notification announced,
  // and only while that call still rings: a stale notification never ends a newer or an answered call.
  QCoro::Task<> rejectQuietIncomingNotification(qint64 accountUserId, std::optional<QString> callId,
                                                std::optional<QString> callerNumber, bool isCallWaiting) {
    return dismissal_.rejectQuietNotification(accountUserId, std::move(callId), std::move(callerNumber),
                                              isCallWaiting);
  }
  // Records that the user handled the call (no missed-call alert follows); absent values are the ringing
  // call's.
  void markIncomingCallHandledByUser(std::optional<qint64> accountUserId = std::nullopt,
                                     std::optional<QString> callId = std::nullopt,
                                     std::optional<QString> callerNumber = std::nullopt) {
    dismissal_.markHandledByUser(accountUserId, std::move(callId), std::move(callerNumber));
  }
  // Whether the call a notification names was answered on this device.
  bool isLocallyAnsweredCall(const NotificationData& notification) const {
    return dismissal_.isLocallyAnswered(notification);
  }

  // Hold and resume show their new state only once the far end took the re-INVITE; a change that cannot be
  // sent or is refused leaves the shown state as the session has it and fails with the reason.
  QCoro::Task<CallResult> toggleHold() { return controls_.toggleHold(); }
  QCoro::Task<> toggleMute() { return controls_.toggleMute(); }
  void sendDtmf(const QString& tone) { controls_.sendDtmf(tone); }

  // Transfers. A REFER that cannot be sent or that the far end refuses fails with the reason and keeps the
  // call as it was; once a REFER is taken, the legs go when the far end reports the new call answered, or
  // after the safety delay when it reports nothing.
  QCoro::Task<CallResult> blindTransfer(QString target, std::optional<DidModel> line) {
    return transfers_.blind(std::move(target), std::move(line));
  }
  QCoro::Task<CallResult> initiateAttendedTransfer(QString target, std::optional<DidModel> line) {
    return transfers_.consult(std::move(target), std::move(line));
  }
  QCoro::Task<CallResult> completeAttendedTransfer() { return transfers_.complete(); }
  QCoro::Task<CallResult> cancelAttendedTransfer() { return transfers_.cancel(); }
  // Why the transfer or conference sheet may not dial the target; none when it may.
  std::optional<QString> outboundTransferDialBlockReason(const QString& target, TransferAction action,
                                                         const std::optional<DidModel>& line) const {
    return transfers_.dialBlockReason(target, action, line);
  }
  bool referBridgeTimerRunning() const { return transfers_.bridgeTimerRunning(); }

  // Conferences on the PBX's rooms. The added party is dialled while the first call is held; the merge
  // refers both parties to the room's member number and calls its admin number as host. Every failure names
  // how far the merge got; the conference is complete once the host's room leg is confirmed.
  QCoro::Task<CallResult> initiateConference(QString target, std::optional<DidModel> line) {
    return conferences_.initiate(std::move(target), std::move(line));
  }
  QCoro::Task<CallResult> mergeConference(QString adminUri, QString memberUri, std::optional<DidModel> line) {
    return conferences_.merge(std::move(adminUri), std::move(memberUri), std::move(line));
  }
  // The call screen's merge: a free room for the merge, given back when the merge fails.
  QCoro::Task<CallResult> mergeIntoConferenceRoom(std::optional<DidModel> line) {
    return conferences_.mergeIntoRoom(std::move(line));
  }
  QCoro::Task<CallResult> cancelConference() { return conferences_.cancel(); }

  // Local tones: the ringtone of a ringing call (not while an answer or decline is chosen, nor once the user
  // silenced it), the ringback of an outgoing call that rings without early media, and the beep every 5 s
  // while a second call waits during an established one. `stopRingtone` ends the ringtone and the beep.
  void playIncomingRingtone() { tones_.playIncomingRingtone(); }
  void ensureIncomingRingtoneForRingingScreen() { tones_.ensureIncomingRingtoneForRingingScreen(); }
  QCoro::Task<> silenceIncomingRingtone();
  QCoro::Task<> stopRingtone() {
    tones_.stopRingtone();
    co_return;
  }
  void playOutgoingRingback() { tones_.playOutgoingRingback(); }
  void stopOutgoingRingback() { tones_.stopOutgoingRingback(); }
  void playCallWaitingBeep() { tones_.playCallWaitingBeep(); }
  void stopCallWaitingBeep() { tones_.stopCallWaitingBeep(); }
  bool isIncomingRingtonePlaying() const { return tones_.isIncomingRingtonePlaying(); }
  bool isRingbackPlaying() const { return tones_.isRingbackPlaying(); }
  bool isCallWaitingBeeping() const { return tones_.isCallWaitingBeeping(); }

 private:
  // What the parts ask of the manager (call_desk.h, local_call_tones.h, outgoing_calls.h), answered by its own
  // steps and the parts'.
  class PartsDesk;
  void handleSecondaryCallEnded();
  void onCallConfirmed();

  void setupCallbacks();
  void cancelIncomingCallNotification() { notification_.cancel(); }
  void onOutgoingCallProgress(std::optional<int> statusCode);
  void onCallEstablished();
  void onCallWaitingPromoted(qint64 laneAccountUserId);
  void onCallEnded(qint64 laneAccountUserId);
  bool laneOwnsCurrentSessionUi(qint64 laneAccountUserId) const;
  void startCallTimer();
  void stopCallTimer();
  void clearIncomingCall();
  void setCallState(const AppCallState& state);
  void refreshCallRecords();
  void openCallRoute();
  void leaveCallRouteIfOpen();
  bool incomingRingtoneHeldOff() const;

  SipService& sip_;
  CdrService& cdr_;
  CallRouteHooks callRoute_;
  // The parts, each over the ones before it; the desk is theirs to call back.
  std::unique_ptr<PartsDesk> desk_;
  CallBook book_;
  InCallControls controls_;
  LocalCallTones tones_;
  CallMicrophone microphone_;
  CallTransfers transfers_;
  CallConferences conferences_;
  ClockTimer callTimer_;
  QMetaObject::Connection remoteStreamWatch_;
  QMetaObject::Connection callStateWatch_;

  // The incoming side's parts, over the ringing call's record (this manager's base) and what they ask of the
  // manager (`incomingHost_`), each part on the ones above it.
  class IncomingHost;
  std::unique_ptr<IncomingHost> incomingHost_;
  IncomingLegs incomingLegs_;
  RingDecisionMemory ringMemory_;
  IncomingNotificationFollower notification_;
  RingDismissal dismissal_;
  IncomingCallAnswerer answerer_;
  IncomingRingCoordinator rings_;
  CallPull pull_;
  // Outgoing calls and hang-up, over the parts above.
  OutgoingCalls outgoing_;

 public:
  // The caller-id line of the outgoing call while it is being placed (the outgoing calls' own).
  const Observable<std::optional<QString>>& outboundFromLine;
};

}  // namespace tolvane

/*
 * Connects the SIP service's call events to the parts that handle tones, rings, transfers and
 * conferences, and carries out the steps of a plain call itself. Events arrive through the
 * service's callback slots and two observables. Established, promoted and ended calls then run
 * fixed sequences of stopping tones, clearing the ringing record and refreshing the call records.
 * The parts reach back through two small adapters, one for the call side and one for the incoming
 * side. Handlers for a promoted or ended call first check that the lane is the one on screen, so
 * another account's event cannot disturb the shown call.
 */
#include "services/sip/call_manager.h"

#include "core/exception/describe_exception.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "services/sip/audio_route_service.h"
#include "services/sip/call_tones.h"
#include "services/sip/cdr_service.h"
#include "services/sip/call_desk.h"
#include "services/sip/incoming_call_alerts.h"
#include "services/sip/incoming_call_caller_cache.h"
#include "services/sip/incoming_call_host.h"
#include "services/sip/incoming_caller_enrichment.h"
#include "services/sip/remote_audio_gain.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

namespace tolvane {
// The parts' way back to the manager's own steps: the plain call's and the ring's.
class CallManager::PartsDesk final : public CallDesk, public RingGate, public OutgoingCallHost {
 public:
  // Built while most of the manager's members do not exist yet, so the constructor may only store
  // the reference. The methods below are usable once the manager is complete.
  explicit PartsDesk(CallManager& calls) : calls_(calls) {}

  QCoro::Task<CallResult> inviteLeg(QString number, std::optional<DidModel> line, QString failureText) override {
    return calls_.outgoing_.invite(std::move(number), std::move(line), std::move(failureText));
  }
  QCoro::Task<bool> resumeHeld(LaneCallPtr call) override { return calls_.controls_.resumeHeld(std::move(call)); }
  void startCallTimer() override { calls_.startCallTimer(); }
  void refreshCallRecords() override { calls_.refreshCallRecords(); }
  // Silences the ring before wiping its record. A QCoro task starts running at once and
  // stopRingtone never suspends, so the tone has been told to stop by the time clearIncomingCall
  // runs, although the task is dropped.
  void endRinging() override {
    [[maybe_unused]] auto stopping = calls_.stopRingtone();
    calls_.clearIncomingCall();
  }
  void cancelIncomingNotification() override { calls_.cancelIncomingCallNotification(); }

  bool ringtoneHeldOff() const override { return calls_.incomingRingtoneHeldOff(); }
  bool ringtoneSilenced() const override { return calls_.incomingRingtoneSilenced.value(); }
  bool hasIncomingCall() const override { return calls_.hasIncomingCall.value(); }
  bool callWaitingOnEstablishedCall() const override { return calls_.callWaitingOnEstablishedCall(); }

  QCoro::Task<> stopRingtone() override { return calls_.stopRingtone(); }
  void clearIncomingCall() override { calls_.clearIncomingCall(); }
  void stopCallTimer() override { calls_.stopCallTimer(); }
  void openCallRoute() override { calls_.openCallRoute(); }
  void leaveCallRouteIfOpen() override { calls_.leaveCallRouteIfOpen(); }
  void nameRemoteFromContacts(QString number, std::optional<QString> name) override {
    // The lookup runs on by itself after the task is dropped. The QPointer becomes null if the
    // manager is destroyed meanwhile, which a late result can check.
    [[maybe_unused]] auto enriching = enrichRemoteIdentityFromContacts(QPointer<CallManager>(&calls_), &calls_.sip_,
                                                                       std::move(number), std::move(name));
  }

 private:
  CallManager& calls_;
};

// What the incoming side's parts reach of the manager.
class CallManager::IncomingHost final : public IncomingCallHost {
 public:
  explicit IncomingHost(CallManager& manager) : m_(manager) {}

  void setCallState(const AppCallState& state) override { m_.setCallState(state); }
  void openCallRoute() override { m_.openCallRoute(); }
  void leaveCallRouteIfOpen() override { m_.leaveCallRouteIfOpen(); }
  // Without a `showing` hook the page counts as not showing; calling an empty std::function would
  // throw.
  bool callRouteShowing() const override { return m_.callRoute_.showing && m_.callRoute_.showing(); }
  QCoro::Task<> stopRingtone() override { return m_.stopRingtone(); }
  void playIncomingRingtone() override { m_.playIncomingRingtone(); }
  void ensureIncomingRingtoneForRingingScreen() override { m_.ensureIncomingRingtoneForRingingScreen(); }
  void playCallWaitingBeep() override { m_.playCallWaitingBeep(); }
  void clearIncomingCall() override { m_.clearIncomingCall(); }
  void refreshCallRecords() override { m_.refreshCallRecords(); }
  // True means a second leg existed and was handed to terminateLaneCall; false means there was
  // none and nothing was done. The leg is taken from the book before the termination starts.
  bool endConsultationLeg() override {
    if (!m_.book_.secondary()) return false;
    terminateLaneCall(m_.book_.takeSecondary());
    return true;
  }
  QCoro::Task<> nameCallerFromInvite(QString number, std::optional<QString> sipName) override {
    // The ringing call's id is read now, at the start of the lookup, so the lookup carries the id
    // of the call it was begun for even if another call rings later.
    return applyIncomingCallerDisplayNameFromInvite(QPointer<CallManager>(&m_), &m_.sip_, std::move(number),
                                                    std::move(sipName), m_.incomingCallId());
  }
  void nameRemoteFromContacts(QString number, std::optional<QString> name) override {
    [[maybe_unused]] auto enriching =
        enrichRemoteIdentityFromContacts(QPointer<CallManager>(&m_), &m_.sip_, std::move(number), std::move(name));
  }

 private:
  CallManager& m_;
};

CallManager::CallManager() : CallManager(SipService::instance(), CdrService::instance()) {}

// Members are built in the order the header declares them, whatever the order here, and each part
// takes references to earlier ones, so moving a declaration can hand a part something unbuilt. The
// ringing record is a base class and therefore ready before every member. `outboundFromLine` is a
// reference into `outgoing_` and must stay declared after it. Without a tone player, a
// ClipCallTonePlayer is used.
CallManager::CallManager(SipService& sip, CdrService& cdr, std::unique_ptr<CallTonePlayer> tones)
    : sip_(sip),
      cdr_(cdr),
      desk_(std::make_unique<PartsDesk>(*this)),
      book_(),
      controls_(sip, book_),
      tones_(sip, *desk_, tones ? std::move(tones) : std::make_unique<ClipCallTonePlayer>()),
      microphone_(sip),
      transfers_(sip, book_, *desk_),
      conferences_(sip, book_, *desk_, transfers_),
      incomingHost_(std::make_unique<IncomingHost>(*this)),
      incomingLegs_(sip, *this),
      ringMemory_(*this),
      notification_(*this, incomingLegs_, *incomingHost_),
      dismissal_(sip, cdr, *this, incomingLegs_, notification_, *incomingHost_),
      answerer_(sip, {*this, incomingLegs_, ringMemory_, notification_, *incomingHost_}, dismissal_),
      rings_(sip, {*this, incomingLegs_, ringMemory_, notification_, *incomingHost_}, answerer_),
      pull_(sip, *incomingHost_),
      outgoing_(sip, {book_, microphone_, transfers_, conferences_, *this, answerer_}, *desk_),
      outboundFromLine(outgoing_.fromLine()) {
  // Last, because the handlers reach into nearly every part and an event must not find one
  // unbuilt.
  setupCallbacks();
}

CallManager::~CallManager() {
  // QObject's own destructor would drop these connections only after the members are gone; cutting
  // them here keeps a state or stream change during teardown from calling into destroyed parts.
  QObject::disconnect(callStateWatch_);
  QObject::disconnect(remoteStreamWatch_);
}

CallManager& CallManager::instance() { return Registry::instance().service<CallManager>(); }

LaneCallPtr CallManager::activeCall() const { return sip_.activeCall(); }

bool CallManager::isSipRegistered() const {
  return sip_.registrationStatus.value() == RegistrationStatus::Registered;
}

void CallManager::setupCallbacks() {
  logInfo(QStringLiteral("[CallManager] Setting up SIP callbacks"));
  callStateWatch_ = QObject::connect(&sip_.callState, &ObservableBase::changed, this, [this] {
    tones_.onCallState();
    rings_.syncAwaitingSipWhenSipReady();
    reapplyCachedContactNameIfNeeded(*this, sip_);
    // After the event that changed the state: an INVITE's own handler must see the queued action first.
    if (pendingIncomingNotificationAction.value()) {
      // With `this` as context, Qt discards the queued call if the manager is destroyed first.
      // Several state changes can queue several attempts, so an attempt may find the action
      // already consumed.
      QMetaObject::invokeMethod(
          this, [this] { [[maybe_unused]] auto consuming = rings_.tryConsumePendingAction(); },
          Qt::QueuedConnection);
    }
  });
  remoteStreamWatch_ = QObject::connect(&sip_.remoteStream, &ObservableBase::changed, this, [this] {
    // A stream that goes away needs nothing here; one that arrives replaces the local ringback
    // with the far end's audio and gets the gain applied.
    if (!sip_.remoteStream.value()) return;
    stopOutgoingRingback();
    applyRemoteAudioGain(sip_.remoteStream.value());
  });
  // A reference, not a copy: the assignments must land in the service's own slots.
  SipServiceCallbacks& slots = sip_.callbacks;
  slots.onOutgoingCallProgress = [this](std::optional<int> code) { onOutgoingCallProgress(code); };
  slots.onIncomingCall = [this](const IncomingCallInfo& call) { rings_.onIncomingCall(call); };
  slots.onOtherLineIncomingCall = [this](SipAccountLane& lane, const IncomingCallInfo& call) {
    // The other lane may have no shown call by now; the notification then gets an empty call id.
    const LaneCallPtr ringing = lane.legs().shownCall();
    [[maybe_unused]] auto notifying =
        notification_.onOtherLineIncomingCall(lane.accountUserId(), call, ringing ? ringing->id() : QString());
  };
  slots.onCallEstablished = [this] { onCallEstablished(); };
  slots.onCallConfirmed = [this] { onCallConfirmed(); };
  slots.onCallWaitingPromotedToPrimary = [this](SipAccountLane& lane) { onCallWaitingPromoted(lane.accountUserId()); };
  slots.onCallEnded = [this](SipAccountLane& lane) { onCallEnded(lane.accountUserId()); };
  slots.onSecondaryCallConnected = [this](LaneCallPtr call) { transfers_.onSecondLegAnswered(std::move(call)); };
  slots.onSecondaryCallEnded = [this] { handleSecondaryCallEnded(); };
  slots.onTransferAccepted = [this] { return transfers_.onTransferAccepted(); };
  slots.onConferenceHostLegEnded = [this] { conferences_.adminJoinFailed(); };
}

void CallManager::handleSecondaryCallEnded() {
  logInfo(QStringLiteral("[CallManager] handleSecondaryCallEnded processing"));
  // The conferences are asked first, and only a false answer, meaning the leg was not theirs to
  // handle, passes the event to the transfers.
  if (!conferences_.onSecondLegEnded()) transfers_.onSecondLegEnded();
}

void CallManager::onCallConfirmed() {
  // The lane made the confirmed call its session call just before this.
  SipAccountLane* lane = sip_.uiCallLane();
  // Without a UI call lane both parts are still called, with a null call.
  conferences_.onCallConfirmed(lane ? lane->legs().currentCall() : nullptr);
  microphone_.scheduleOutboundMicrophoneRepair(lane ? lane->legs().currentCall() : nullptr);
}

// Chooses between local ringback and silence. 180 without a remote stream starts the ringback; 180
// with a stream, or another code such as 183, stops it. No code at all means still connecting and
// leaves the tone as it is.
void CallManager::onOutgoingCallProgress(std::optional<int> statusCode) {
  if (statusCode == 180 && !sip_.remoteStream.value()) {
    logInfo(QStringLiteral("[CallManager] Outgoing call ringing (180, no early media) — local ringback"));
    playOutgoingRingback();
    return;
  }
  if (statusCode) stopOutgoingRingback();
  logInfo(QStringLiteral("[CallManager] Outgoing call progress (%1)")
              .arg(statusCode ? QString::number(*statusCode) : QStringLiteral("connecting")));
}

// Turns a ringing or dialled call into a running one. The pending answer watchdog and the retry
// loop go first, so neither acts on a call that is already up. Only two flags of the ringing
// record are lowered: a full clearIncomingCall would also forget the answer decision and that the
// call was answered here.
void CallManager::onCallEstablished() {
  logInfo(QStringLiteral("[CallManager] Call established - starting timer"));
  answerer_.cancelWatchdog();
  rings_.cancelRetryLoop();
  cancelIncomingCallNotification();
  [[maybe_unused]] auto stopping = stopRingtone();
  hasIncomingCall.set(false);
  isAnsweringIncoming.set(false);
  startCallTimer();
  AudioRouteService::instance().setDefaultAudioRoute();
  refreshCallRecords();
}

bool CallManager::laneOwnsCurrentSessionUi(qint64 laneAccountUserId) const {
  const SipAccountLane* shown = sip_.uiCallLane();
  // With no lane on screen, any lane's event counts as the session's. If account 7 is shown, an
  // event from 9 is refused; if none is shown, 9 is accepted.
  return !shown || shown->accountUserId() == laneAccountUserId;
}

void CallManager::onCallWaitingPromoted(qint64 laneAccountUserId) {
  if (!laneOwnsCurrentSessionUi(laneAccountUserId)) {
    logDebug(QStringLiteral("[CallManager] onCallWaitingPromotedToPrimary ignored for non-session lane %1")
                 .arg(laneAccountUserId));
    return;
  }
  logInfo(QStringLiteral("[CallManager] Call-waiting promoted to primary — resetting incoming UI hooks"));
  // The old call's count ends here; onCallEstablished starts the timer again if the promoted call
  // is answered.
  stopCallTimer();
  [[maybe_unused]] auto stopping = stopRingtone();
  // The lane announces the promoted call next: it must find no ring in progress, or it would take the
  // call for one already announced and leave it silent.
  clearIncomingCall();
  refreshCallRecords();
}

// Sorts an ended call into four cases, and the order matters: another lane's call, a transfer
// whose second leg lives on, a conference join still under way, and a plain end. Only the last
// runs the full cleanup, which would otherwise clear the consultation a surviving leg depends on.
void CallManager::onCallEnded(qint64 laneAccountUserId) {
  if (!laneOwnsCurrentSessionUi(laneAccountUserId)) {
    logDebug(QStringLiteral("[CallManager] onCallEnded ignored for non-session lane %1 (active call unchanged)")
                 .arg(laneAccountUserId));
    // The other account's alert must still go, since the shown call's cleanup below is skipped.
    IncomingCallAlerts::current().cancelSecondaryLineIncomingAlert(laneAccountUserId);
    refreshCallRecords();
    return;
  }
  if (transfers_.secondLegSurvivesPrimary()) {
    transfers_.continueOnSurvivingLeg();
    return;
  }
  // adminJoinFailed is an action as well as a question, the same one run when the host leg ends,
  // so it must be called first. If it returns true, cleanup follows; if false, a join still
  // pending keeps the call's state.
  if (!conferences_.adminJoinFailed() && conferences_.joinPending()) {
    logDebug(QStringLiteral("[CallManager] onCallEnded during PBX conference join — skipping cleanup"));
    refreshCallRecords();
    return;
  }
  conferences_.releaseConferenceRoom();
  book_.forgetConferenceAdmin();
  logInfo(QStringLiteral("[CallManager] Call ended - cleaning up"));
  answerer_.cancelWatchdog();
  // A ring that SIP ended keeps a late announcement of it from ringing again.
  ringMemory_.rememberSipEndedRing();
  // Forgetting the alert lets the same caller's next call be announced rather than taken for a duplicate.
  cancelIncomingCallNotification();
  [[maybe_unused]] auto stopping = stopRingtone();
  stopCallTimer();
  // Follows the ring memory and the notification, which work on the same record that this wipes.
  clearIncomingCall();
  book_.clearConsultation();
  AudioRouteService::instance().reset();
  refreshCallRecords();
  // An end that follows a decline returns to idle and closes the call page; other ends leave the
  // final status on screen.
  if (answerer_.takeEndAfterReject()) {
    setCallState(AppCallState::idle());
    leaveCallRouteIfOpen();
    return;
  }
  const AppCallState& shown = sip_.callState.value();
  // Drops only the direction and keeps the rest of the ended state. If it is already absent,
  // nothing is written.
  if (shown.direction) setCallState(shown.copyWith({.direction = cleared<CallDirection>()}));
}

void CallManager::startCallTimer() {
  // Stops the timer directly instead of through stopCallTimer, so a restart does not stop the
  // microphone level in between.
  callTimer_.stop();
  logDebug(QStringLiteral("[CallManager] Call timer started"));
  // Counts ticks of established state, not time since the answer.
  callTimer_.start(
      1000,
      [this] {
        // Looked up on each tick, so the count follows whichever lane is on screen.
        SipAccountLane* lane = sip_.uiCallLane();
        const AppCallState state = lane ? lane->callState().value() : sip_.callState.value();
        // The timer keeps running but the tick is not counted. Five ticks with two outside
        // Established add 3 to the duration.
        if (state.status != CallStatus::Established) return;
        // This changes the call state, so the callState watch set up above can run on each counted
        // second; its handlers should stay cheap.
        setCallState(state.copyWith({.durationSeconds = state.durationSeconds + 1}));
      },
      true);
  microphone_.startLevel();
}

void CallManager::stopCallTimer() {
  // The level meter is started with the timer, so with no timer running there is nothing to stop
  // and repeated calls do no harm.
  if (!callTimer_.isActive()) return;
  logDebug(QStringLiteral("[CallManager] Call timer stopped"));
  callTimer_.stop();
  microphone_.stopLevel();
}

// Resets everything tied to the ringing call, across the parts as well as the record. It does not
// stop the ringtone, so callers pair it with stopRingtone.
void CallManager::clearIncomingCall() {
  logDebug(QStringLiteral("[CallManager] Clearing incoming call state"));
  answerer_.cancelWatchdog();
  rings_.cancelRetryLoop();
  rings_.forgetPendingRouteOpen();
  // Read before the record is cleared below, because the account decides which alert is cancelled.
  if (const std::optional<qint64> account = incomingAccountUserId.value())
    IncomingCallAlerts::current().cancelCallWaitingIncomingAlert(*account);
  answerer_.forgetDecision();
  dismissal_.forgetLocallyAnswered();
  IncomingCallRecord::clear();
  // The outgoing caller-id line goes too, so this also affects what an outgoing call shows.
  outgoing_.clearFromLine();
  IncomingCallCallerCache::clear();
}

void CallManager::openCallRoute() {
  if (callRoute_.open) callRoute_.open();
}

void CallManager::leaveCallRouteIfOpen() {
  if (!callRoute_.leave) return;
  // Closing the page is the interface's code; a standard exception from it is logged and swallowed
  // so that it cannot break off the call handling that asked for it.
  try {
    callRoute_.leave();
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CallManager] leave call route failed: ") + describeException(e), {.showStack = false});
  }
}

void CallManager::setCallState(const AppCallState& state) { sip_.setUiCallState(state); }

// One of three grounds is enough: a decision already made, an action waiting for its INVITE, or an
// answer in progress. The user's silencing is a separate flag that the tones query on their own.
bool CallManager::incomingRingtoneHeldOff() const {
  return answerer_.decisionMade() || pendingIncomingNotificationAction.value() || isAnsweringIncoming.value();
}

QCoro::Task<> CallManager::silenceIncomingRingtone() {
  // Set before the stop, so a check of the ring gate from here on already sees the ring as
  // silenced.
  incomingRingtoneSilenced.set(true);
  logInfo(QStringLiteral("[CallManager] Incoming ringtone silenced by user"));
  co_await stopRingtone();
}

void CallManager::refreshCallRecords() {
  // A side step: the call action never waits for it, and it never fails.
  [[maybe_unused]] auto refreshing = cdr_.refreshCdr();
}

}  // namespace tolvane

#include "services/sip/call_manager.h"

#include "core/config/app_config.h"
#include "core/exception/describe_exception.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "models/call_queues_model.h"
#include "models/contact_phone_utils.h"
#include "services/authentication_service.h"
#include "services/sip/audio_device_service.h"
#include "services/sip/audio_route_service.h"
#include "services/sip/call_tones.h"
#include "services/sip/cdr_service.h"
#include "services/sip/call_desk.h"
#include "services/sip/incoming_call_alerts.h"
#include "services/sip/incoming_call_caller_cache.h"
#include "services/sip/incoming_call_host.h"
#include "services/sip/call_contacts.h"
#include "services/sip/incoming_caller_enrichment.h"
#include "services/sip/lane_agent.h"
#include "services/sip/outbound_call_rules.h"
#include "services/sip/remote_audio_gain.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

// A new failed or ended record replaces the dialling state entirely.
AppCallState finalState(CallStatus status, std::optional<QString> message = std::nullopt) {
  AppCallState state;
  state.status = status;
  state.errorMessage = std::move(message);
  return state;
}

}  // namespace

// The parts' way back to the manager's own steps: the plain call's and the ring's.
class CallManager::PartsDesk final : public CallDesk, public RingGate {
 public:
  explicit PartsDesk(CallManager& calls) : calls_(calls) {}

  QCoro::Task<CallResult> inviteLeg(QString number, std::optional<DidModel> line, QString failureText) override {
    return calls_.inviteWithMakeCallSemantics(std::move(number), std::move(line), std::move(failureText));
  }
  QCoro::Task<bool> resumeHeld(LaneCallPtr call) override { return calls_.unholdWithRetry(std::move(call)); }
  void startCallTimer() override { calls_.startCallTimer(); }
  void refreshCallRecords() override { calls_.refreshCallRecords(); }
  void endRinging() override {
    [[maybe_unused]] auto stopping = calls_.stopRingtone();
    calls_.clearIncomingCall();
  }
  void cancelIncomingNotification() override { calls_.cancelIncomingCallNotification(); }

  bool ringtoneHeldOff() const override { return calls_.incomingRingtoneHeldOff(); }
  bool ringtoneSilenced() const override { return calls_.incomingRingtoneSilenced.value(); }
  bool hasIncomingCall() const override { return calls_.hasIncomingCall.value(); }
  bool callWaitingOnEstablishedCall() const override { return calls_.callWaitingOnEstablishedCall(); }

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
  bool callRouteShowing() const override { return m_.callRoute_.showing && m_.callRoute_.showing(); }
  QCoro::Task<> stopRingtone() override { return m_.stopRingtone(); }
  void playIncomingRingtone() override { m_.playIncomingRingtone(); }
  void ensureIncomingRingtoneForRingingScreen() override { m_.ensureIncomingRingtoneForRingingScreen(); }
  void playCallWaitingBeep() override { m_.playCallWaitingBeep(); }
  void clearIncomingCall() override { m_.clearIncomingCall(); }
  void refreshCallRecords() override { m_.refreshCallRecords(); }
  bool endConsultationLeg() override {
    if (!m_.book_.secondary()) return false;
    terminateLaneCall(m_.book_.takeSecondary());
    return true;
  }
  QCoro::Task<> nameCallerFromInvite(QString number, std::optional<QString> sipName) override {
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

CallManager::CallManager(SipService& sip, CdrService& cdr, std::unique_ptr<CallTonePlayer> tones)
    : sip_(sip),
      cdr_(cdr),
      desk_(std::make_unique<PartsDesk>(*this)),
      book_(),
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
      pull_(sip, *incomingHost_) {
  setupCallbacks();
}

CallManager::~CallManager() {
  QObject::disconnect(callStateWatch_);
  QObject::disconnect(remoteStreamWatch_);
}

CallManager& CallManager::instance() { return Registry::instance().service<CallManager>(); }

LaneCallPtr CallManager::activeCall() const { return sip_.activeCall(); }

bool CallManager::isSipRegistered() const {
  return sip_.registrationStatus.value() == RegistrationStatus::Registered;
}

std::optional<QString> CallManager::outboundFromHeading() const {
  // The heading tells how the call is being placed; once it is answered it would only be wrong.
  if (sip_.callState.value().isActive()) return std::nullopt;
  const QString label = outboundFromLine.value().value_or(QString()).trimmed();
  if (label.isEmpty()) return std::nullopt;
  return QStringLiteral("Dialing from ") + label;
}

void CallManager::setupCallbacks() {
  logInfo(QStringLiteral("[CallManager] Setting up SIP callbacks"));
  callStateWatch_ = QObject::connect(&sip_.callState, &ObservableBase::changed, this, [this] {
    tones_.onCallState();
    rings_.syncAwaitingSipWhenSipReady();
    reapplyCachedContactNameIfNeeded(*this, sip_);
    // After the event that changed the state: an INVITE's own handler must see the queued action first.
    if (pendingIncomingNotificationAction.value()) {
      QMetaObject::invokeMethod(
          this, [this] { [[maybe_unused]] auto consuming = rings_.tryConsumePendingAction(); },
          Qt::QueuedConnection);
    }
  });
  remoteStreamWatch_ = QObject::connect(&sip_.remoteStream, &ObservableBase::changed, this, [this] {
    if (!sip_.remoteStream.value()) return;
    stopOutgoingRingback();
    applyRemoteAudioGain(sip_.remoteStream.value());
  });
  SipServiceCallbacks& slots = sip_.callbacks;
  slots.onOutgoingCallProgress = [this](std::optional<int> code) { onOutgoingCallProgress(code); };
  slots.onIncomingCall = [this](const IncomingCallInfo& call) { rings_.onIncomingCall(call); };
  slots.onOtherLineIncomingCall = [this](SipAccountLane& lane, const IncomingCallInfo& call) {
    const LaneCallPtr ringing = lane.activeCallOverride ? lane.activeCallOverride : lane.currentCall;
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
  if (!conferences_.onSecondLegEnded()) transfers_.onSecondLegEnded();
}

void CallManager::onCallConfirmed() {
  // The lane made the confirmed call its session call just before this.
  SipAccountLane* lane = sip_.uiCallLane();
  conferences_.onCallConfirmed(lane ? lane->currentCall : nullptr);
  microphone_.scheduleOutboundMicrophoneRepair(lane ? lane->currentCall : nullptr);
}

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
  return !shown || shown->accountUserId() == laneAccountUserId;
}

void CallManager::onCallWaitingPromoted(qint64 laneAccountUserId) {
  if (!laneOwnsCurrentSessionUi(laneAccountUserId)) {
    logDebug(QStringLiteral("[CallManager] onCallWaitingPromotedToPrimary ignored for non-session lane %1")
                 .arg(laneAccountUserId));
    return;
  }
  logInfo(QStringLiteral("[CallManager] Call-waiting promoted to primary — resetting incoming UI hooks"));
  stopCallTimer();
  [[maybe_unused]] auto stopping = stopRingtone();
  // The lane announces the promoted call next: it must find no ring in progress, or it would take the
  // call for one already announced and leave it silent.
  clearIncomingCall();
  refreshCallRecords();
}

void CallManager::onCallEnded(qint64 laneAccountUserId) {
  if (!laneOwnsCurrentSessionUi(laneAccountUserId)) {
    logDebug(QStringLiteral("[CallManager] onCallEnded ignored for non-session lane %1 (active call unchanged)")
                 .arg(laneAccountUserId));
    IncomingCallAlerts::current().cancelSecondaryLineIncomingAlert(laneAccountUserId);
    refreshCallRecords();
    return;
  }
  if (transfers_.secondLegSurvivesPrimary()) {
    transfers_.continueOnSurvivingLeg();
    return;
  }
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
  clearIncomingCall();
  book_.clearConsultation();
  AudioRouteService::instance().reset();
  refreshCallRecords();
  if (answerer_.takeEndAfterReject()) {
    setCallState(AppCallState::idle());
    leaveCallRouteIfOpen();
    return;
  }
  const AppCallState& shown = sip_.callState.value();
  if (shown.direction) setCallState(shown.copyWith({.direction = cleared<CallDirection>()}));
}

void CallManager::startCallTimer() {
  callTimer_.stop();
  logDebug(QStringLiteral("[CallManager] Call timer started"));
  // Counts ticks of established state, not time since the answer.
  callTimer_.start(
      1000,
      [this] {
        SipAccountLane* lane = sip_.uiCallLane();
        const AppCallState state = lane ? lane->callState.value() : sip_.callState.value();
        if (state.status != CallStatus::Established) return;
        setCallState(state.copyWith({.durationSeconds = state.durationSeconds + 1}));
      },
      true);
  microphone_.startLevel();
}

void CallManager::stopCallTimer() {
  if (!callTimer_.isActive()) return;
  logDebug(QStringLiteral("[CallManager] Call timer stopped"));
  callTimer_.stop();
  microphone_.stopLevel();
}

void CallManager::clearIncomingCall() {
  logDebug(QStringLiteral("[CallManager] Clearing incoming call state"));
  answerer_.cancelWatchdog();
  rings_.cancelRetryLoop();
  rings_.forgetPendingRouteOpen();
  if (const std::optional<qint64> account = incomingAccountUserId.value())
    IncomingCallAlerts::current().cancelCallWaitingIncomingAlert(*account);
  answerer_.forgetDecision();
  dismissal_.forgetLocallyAnswered();
  IncomingCallRecord::clear();
  clearOutboundFrom();
  IncomingCallCallerCache::clear();
}

void CallManager::openCallRoute() {
  if (callRoute_.open) callRoute_.open();
}

void CallManager::leaveCallRouteIfOpen() {
  if (!callRoute_.leave) return;
  try {
    callRoute_.leave();
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CallManager] leave call route failed: ") + describeException(e), {.showStack = false});
  }
}

void CallManager::setOutboundFrom(const std::optional<DidModel>& line, const UserModel& user) {
  outboundFromLine.set(CallQueueLabel::formattedFromLine(user.callQueues, line));
}

void CallManager::clearOutboundFrom() {
  outboundFromLine.set(std::nullopt);
  microphone_.forgetRepairedCalls();
}

void CallManager::setCallState(const AppCallState& state) { sip_.setUiCallState(state); }

void CallManager::refreshCallRecords() {
  // A side step: the call action never waits for it, and it never fails.
  [[maybe_unused]] auto refreshing = cdr_.refreshCdr();
}

void CallManager::writeEndedState() {
  setCallState(withTransferReset(sip_.callState.value(), {.status = CallStatus::Ended, .direction = cleared<CallDirection>()}));
}

QCoro::Task<CallResult> CallManager::makeCall(QString number, std::optional<DidModel> line) {
  logInfo(QStringLiteral("[CallManager] makeCall initiated - target: %1, did: %2")
              .arg(number, line ? line->number : QStringLiteral("null")));
  co_await stopRingtone();
  clearIncomingCall();
  // A refused attempt must not leave the previous call's "Dialing from" heading behind.
  clearOutboundFrom();
  sip_.focusCallSessionForActiveAccount();
  const QString prepared = prepareOutboundNumber(number);
  const std::optional<UserModel> user = AuthService::instance().user.value();
  if (prepared.isEmpty()) co_return CallResult::failure(QStringLiteral("Number cannot be empty"));
  if (!isSipRegistered()) co_return CallResult::failure(QStringLiteral("Not registered with SIP server"));
  if (user && prepared == extensionNumberOf(user->extensionRoute))
    co_return CallResult::failure(QStringLiteral("Cannot call your own extension"));
  if (line && phoneNumberMatches(prepared, line->number))
    co_return CallResult::failure(QStringLiteral("Cannot call your own DID"));
  if (!user) co_return CallResult::failure(QStringLiteral("User not logged in"));
  if (!ContactPhoneUtils::isInternalExtension(reducedNumber(prepared)) && !resolveOutboundDid(*user, line))
    co_return CallResult::failure(QStringLiteral("Please select a valid DID before calling"));

  setOutboundFrom(line, *user);
  // The directory's name as it stands shows at once; a directory that still has to load names the far end
  // once it has.
  setCallState(AppCallState{.status = CallStatus::Connecting, .direction = CallDirection::Outgoing,
                            .remoteNumber = prepared, .remoteName = CallContacts::current().cachedDisplayName(prepared)});
  [[maybe_unused]] auto naming =
      enrichRemoteIdentityFromContacts(QPointer<CallManager>(this), &sip_, prepared, std::nullopt);
  openCallRoute();
  try {
    const QString target = sipTargetUser(prepared);
    if (target.isEmpty()) {
      logInfo(QStringLiteral("[CallManager] makeCall failed: invalid normalized target number"));
      clearOutboundFrom();
      setCallState(finalState(CallStatus::Failed));
      co_return CallResult::failure(QStringLiteral("Please enter a valid phone number"));
    }
    logInfo(QStringLiteral("[CallManager] Initiating call to: sip:%1@%2").arg(target, AppConfig::current().sipWsHost));
    // The desktop always grants the microphone; the chosen devices are applied before the INVITE.
    const QString failureText = QStringLiteral("Failed to initiate call");
    QCoro::Task<> preparing = AudioRouteService::instance().prepareForCall();
    co_await std::move(preparing);
    const CallResult result = co_await inviteWithMakeCallSemantics(number, line, failureText);
    if (result.success) {
      logInfo(QStringLiteral("[CallManager] Call initiation successful"));
      co_return result;
    }
    const QString message = result.failedToInitiateMessage.value_or(QString());
    logWarning(QStringLiteral("[CallManager] Call initiation failed: ") + message, {.showStack = false});
    clearOutboundFrom();
    setCallState(finalState(CallStatus::Failed, message));
    co_return result;
  } catch (const std::exception& e) {
    const QString text = describeException(e);
    logError(QStringLiteral("[CallManager] Exception during makeCall"), {.error = text});
    clearOutboundFrom();
    if (isWrongNumberDialError(text)) {
      setCallState(finalState(CallStatus::Ended));
      co_return CallResult::failure(QStringLiteral("Call ended"));
    }
    setCallState(finalState(CallStatus::Failed, text));
    co_return CallResult::failure(text);
  }
}

QCoro::Task<CallResult> CallManager::inviteWithMakeCallSemantics(QString number, std::optional<DidModel> line,
                                                                 QString failedToInitiateMessage) {
  const std::optional<UserModel> user = AuthService::instance().user.value();
  if (!user) co_return CallResult::failure(QStringLiteral("User not logged in"));
  if (!isSipRegistered()) co_return CallResult::failure(QStringLiteral("Not registered with SIP server"));
  const QString voiceHost = AppConfig::current().sipWsHost;
  const OutboundInvite invite =
      composeOutboundInvite(*user, prepareOutboundNumber(number), line, voiceHost);
  if (invite.failure) co_return CallResult::failure(*invite.failure);
  logDebug(QStringLiteral("[CallManager] Invite (makeCall semantics) displayName: %1, fromUri: %2, target: %3")
               .arg(invite.displayName, invite.identity, invite.requestUri));
  std::vector<std::string> headers;
  for (const QString& header : invite.headers) headers.push_back(header.toStdString());
  const QVariantMap options{{QStringLiteral("from_uri"), invite.fromUri},
                            {QStringLiteral("from_display_name"), invite.displayName},
                            {QStringLiteral("mediaConstraints"), AudioDeviceService::instance().buildMediaConstraints()}};
  const bool sent = sip_.helper().call(invite.requestUri.toStdString(), true, headers, options);
  co_return sent ? CallResult::ok() : CallResult::failure(failedToInitiateMessage);
}

LaneCallPtr CallManager::resolveHangupSipLeg() const {
  if (std::optional<LaneCallPtr> host = conferences_.hostLegForHangup()) return *host;
  const LaneCallPtr active = activeCall();
  return active && !active->isEnded() ? active : nullptr;
}

QCoro::Task<> CallManager::hangup() {
  logInfo(QStringLiteral("[CallManager] hangup requested"));
  co_await stopRingtone();
  clearIncomingCall();
  if (book_.bridgePending()) {
    logInfo(QStringLiteral("[CallManager] Hangup while bridge pending — forcing both legs down"));
    co_await transfers_.forceTerminatePendingBridge();
    book_.clearConsultation();
    sip_.setActiveCallOverride(nullptr);
    writeEndedState();
    co_return;
  }
  if (const LaneCallPtr leg = resolveHangupSipLeg()) {
    logInfo(QStringLiteral("[CallManager] Hanging up call (%1)").arg(leg->id()));
    SipAccountLane* lane = sip_.uiCallLane();
    if (!lane || !lane->isReconnecting()) {
      terminateLaneCall(leg);
      co_return;
    }
    // The lane sends the BYE now when its transport is up, else after the next registration.
    try {
      lane->endCallDuringRecovery(leg);
    } catch (const std::exception& e) {
      logError(QStringLiteral("[CallManager] Exception during hangup"), {.error = describeException(e)});
    }
    co_return;
  }
  if (conferences_.shouldForceConferenceSessionTeardown()) {
    logWarning(QStringLiteral("[CallManager] Moderator hangup: could not resolve 88xxx admin leg — terminating all "
                              "UA sessions (expected to drop moderator + conference bridge so members disconnect)."),
               {.showStack = false});
    try {
      sip_.helper().terminateSessions();
    } catch (const std::exception& e) {
      logError(QStringLiteral("[CallManager] terminateSessions failed during conference teardown"),
               {.error = describeException(e)});
    }
    conferences_.releaseConferenceRoom();
    conferences_.clearPendingConferenceJoin();
    sip_.setActiveCallOverride(nullptr);
    sip_.clearExpectingSecondaryCall();
    writeEndedState();
    co_return;
  }
  logDebug(QStringLiteral("[CallManager] No active SIP leg to hangup, resetting UI if needed"));
  const CallStatus status = sip_.callState.value().status;
  if (status == CallStatus::Ended || status == CallStatus::Failed) co_return;
  writeEndedState();
}

bool CallManager::logoutShouldHangup() const {
  const CallStatus status = sip_.callState.value().status;
  return activeCall() || book_.tracksAny() || status == CallStatus::Connecting || status == CallStatus::Ringing ||
         status == CallStatus::Established;
}

QCoro::Task<> CallManager::releaseForLogout(std::optional<qint64> accountUserId) {
  logInfo(QStringLiteral("[CallManager] releaseForLogout accountUserId=%1")
              .arg(accountUserId ? QString::number(*accountUserId) : QStringLiteral("null")));
  const bool incomingAffected =
      !accountUserId || !incomingAccountUserId.value() || incomingAccountUserId.value() == accountUserId;
  const SipAccountLane* shown = sip_.uiCallLane();
  const bool sessionAffected = !accountUserId || !shown || shown->accountUserId() == *accountUserId;
  std::vector<std::shared_ptr<SipAccountLane>> lanes;
  for (SipAccountLane* lane : sip_.lanes())
    if (!accountUserId || lane->accountUserId() == *accountUserId) lanes.push_back(sip_.sharedLane(lane->accountUserId()));
  for (const auto& lane : lanes) lane->setReleasingDialogs(true);

  if (sessionAffected) book_.terminateAll();
  try {
    if (incomingAffected && hasIncomingCall.value()) co_await rejectCall();
    if (sessionAffected && logoutShouldHangup()) co_await hangup();
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CallManager] releaseForLogout hangup/reject failed: ") + describeException(e),
               {.showStack = false});
  }
  if (sessionAffected) book_.terminateAll();
  for (const auto& lane : lanes) {
    try {
      co_await lane->endDialogsForLogout();
    } catch (const std::exception& e) {
      logWarning(QStringLiteral("[CallManager] endDialogsForLogout failed for %1: %2")
                     .arg(lane->accountUserId())
                     .arg(describeException(e)),
                 {.showStack = false});
    }
  }
  if (!incomingAffected && !sessionAffected) co_return;
  co_await stopRingtone();
  if (incomingAffected) clearIncomingCall();
  if (sessionAffected) {
    stopCallTimer();
    setCallState(AppCallState::idle());
    clearOutboundFrom();
    leaveCallRouteIfOpen();
  }
}

}  // namespace tolvane

/*
 * Places, hangs up and, at logout, releases the user's calls, and keeps the shown call state in
 * step. Placing a call clears what the previous one left, refuses numbers that cannot be dialled,
 * shows the connecting state, prepares the audio and only then sends the INVITE. Hanging up tries
 * the cases in a fixed order: a pending bridge, a single leg, a conference without a usable leg,
 * and last a state with nothing behind it. Logout builds on the hangup and then ends the remaining
 * dialogs of each affected lane. Since these are coroutines, account and registration can change
 * at each wait.
 */
#include "services/sip/outgoing_calls.h"

#include "core/config/app_config.h"
#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "models/call_queues_model.h"
#include "models/contact_phone_utils.h"
#include "services/authentication_service.h"
#include "services/sip/audio_device_service.h"
#include "services/sip/audio_route_service.h"
#include "services/sip/call_book.h"
#include "services/sip/call_conferences.h"
#include "services/sip/call_contacts.h"
#include "services/sip/call_microphone.h"
#include "services/sip/call_transfers.h"
#include "services/sip/incoming_call_answerer.h"
#include "services/sip/incoming_call_record.h"
#include "services/sip/lane_agent.h"
#include "services/sip/outbound_call_rules.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

// A new failed or ended record replaces the dialling state entirely.
AppCallState outgoingFinalState(CallStatus status, std::optional<QString> message = std::nullopt) {
  // Built from nothing, so the remote number, name and direction of the attempt do not carry over
  // into the final state.
  AppCallState state;
  state.status = status;
  state.errorMessage = std::move(message);
  return state;
}

}  // namespace

OutgoingCalls::OutgoingCalls(SipService& sip, OutgoingSide parts, OutgoingCallHost& host)
    : sip_(sip), parts_(parts), host_(host) {}

bool OutgoingCalls::registered() const { return sip_.registrationStatus.value() == RegistrationStatus::Registered; }

std::optional<QString> OutgoingCalls::fromHeading() const {
  // The heading tells how the call is being placed; once it is answered it would only be wrong.
  if (sip_.callState.value().isActive()) return std::nullopt;
  const QString label = fromLine_.value().value_or(QString()).trimmed();
  if (label.isEmpty()) return std::nullopt;
  return QStringLiteral("Dialing from ") + label;
}

void OutgoingCalls::setFromLine(const std::optional<DidModel>& line, const UserModel& user) {
  fromLine_.set(CallQueueLabel::formattedFromLine(user.callQueues, line));
}

// Forgets the line shown for the last call and also the microphone's list of repaired calls, so
// both start afresh with the next attempt.
void OutgoingCalls::clearFromLine() {
  fromLine_.set(std::nullopt);
  parts_.microphone.forgetRepairedCalls();
}

void OutgoingCalls::setCallState(const AppCallState& state) { sip_.setUiCallState(state); }

// Starts from the present call state, unlike outgoingFinalState(), and clears the direction
// explicitly as it marks the call ended.
void OutgoingCalls::writeEndedState() {
  setCallState(withTransferReset(sip_.callState.value(),
                                 {.status = CallStatus::Ended, .direction = cleared<CallDirection>()}));
}

QCoro::Task<CallResult> OutgoingCalls::makeCall(QString number, std::optional<DidModel> line) {
  logInfo(QStringLiteral("[CallManager] makeCall initiated - target: %1, did: %2")
              .arg(number, line ? line->number : QStringLiteral("null")));
  co_await host_.stopRingtone();
  host_.clearIncomingCall();
  // A refused attempt must not leave the previous call's "Dialing from" heading behind.
  clearFromLine();
  // Comes before the checks below, so even a refused attempt moves the focus to the active
  // account. The refusals return before the connecting state is set and write no call state of
  // their own.
  sip_.focusCallSessionForActiveAccount();
  const QString prepared = prepareOutboundNumber(number);
  const std::optional<UserModel> user = AuthService::instance().user.value();
  if (prepared.isEmpty()) co_return CallResult::failure(QStringLiteral("Number cannot be empty"));
  if (!registered()) co_return CallResult::failure(QStringLiteral("Not registered with SIP server"));
  if (user && prepared == extensionNumberOf(user->extensionRoute))
    co_return CallResult::failure(QStringLiteral("Cannot call your own extension"));
  if (line && phoneNumberMatches(prepared, line->number))
    co_return CallResult::failure(QStringLiteral("Cannot call your own DID"));
  if (!user) co_return CallResult::failure(QStringLiteral("User not logged in"));
  // An internal call may present the extension, so only an external one needs a DID. Testing it
  // here refuses the call before the call screen opens.
  if (!ContactPhoneUtils::isInternalExtension(reducedNumber(prepared)) && !resolveOutboundDid(*user, line))
    co_return CallResult::failure(QStringLiteral("Please select a valid DID before calling"));

  // Has to follow the checks, as a refused attempt must show no heading, and needs the user that
  // they have established.
  setFromLine(line, *user);
  // The directory's name as it stands shows at once; a directory that still has to load names the far end
  // once it has.
  setCallState(AppCallState{.status = CallStatus::Connecting, .direction = CallDirection::Outgoing,
                            .remoteNumber = prepared, .remoteName = CallContacts::current().cachedDisplayName(prepared)});
  host_.nameRemoteFromContacts(prepared, std::nullopt);
  host_.openCallRoute();
  try {
    const QString target = sipTargetUser(prepared);
    if (target.isEmpty()) {
      logInfo(QStringLiteral("[CallManager] makeCall failed: invalid normalized target number"));
      clearFromLine();
      setCallState(outgoingFinalState(CallStatus::Failed));
      co_return CallResult::failure(QStringLiteral("Please enter a valid phone number"));
    }
    logInfo(QStringLiteral("[CallManager] Initiating call to: sip:%1@%2").arg(target, AppConfig::current().sipWsHost));
    // The desktop always grants the microphone; the chosen devices are applied before the INVITE.
    const QString failureText = QStringLiteral("Failed to initiate call");
    QCoro::Task<> preparing = AudioRouteService::instance().prepareForCall();
    co_await std::move(preparing);
    // Takes the number as it was dialled, because invite() prepares it again itself. The audio
    // preparation before it must be finished, since invite() reads the media constraints from the
    // device service.
    const CallResult result = co_await invite(number, line, failureText);
    if (result.success) {
      logInfo(QStringLiteral("[CallManager] Call initiation successful"));
      co_return result;
    }
    const QString message = result.failedToInitiateMessage.value_or(QString());
    logWarning(QStringLiteral("[CallManager] Call initiation failed: ") + message, {.showStack = false});
    clearFromLine();
    setCallState(outgoingFinalState(CallStatus::Failed, message));
    co_return result;
  } catch (const std::exception& e) {
    const QString text = describeException(e);
    logError(QStringLiteral("[CallManager] Exception during makeCall"), {.error = text});
    clearFromLine();
    // An exception whose text points to a wrong number, such as "404 Not Found", ends the call
    // plainly without an error message. Other exceptions show as a failure with their text.
    if (isWrongNumberDialError(text)) {
      setCallState(outgoingFinalState(CallStatus::Ended));
      co_return CallResult::failure(QStringLiteral("Call ended"));
    }
    setCallState(outgoingFinalState(CallStatus::Failed, text));
    co_return CallResult::failure(text);
  }
}

QCoro::Task<CallResult> OutgoingCalls::invite(QString number, std::optional<DidModel> line,
                                              QString failedToInitiateMessage) {
  // User and registration are checked again although makeCall() did so, because either may have
  // gone while the audio was being prepared.
  const std::optional<UserModel> user = AuthService::instance().user.value();
  if (!user) co_return CallResult::failure(QStringLiteral("User not logged in"));
  if (!registered()) co_return CallResult::failure(QStringLiteral("Not registered with SIP server"));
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
  // Success means only that the helper took the call on; nothing here waits for the far end to
  // answer.
  const bool sent = sip_.helper().call(invite.requestUri.toStdString(), true, headers, options);
  co_return sent ? CallResult::ok() : CallResult::failure(failedToInitiateMessage);
}

// When the conferences give an answer, it is final even if it holds a null leg: the active call is
// then not tried, and hangup() goes on to its conference branch. Without an answer, the active
// call is used unless it has already ended.
LaneCallPtr OutgoingCalls::resolveHangupSipLeg() const {
  if (std::optional<LaneCallPtr> host = parts_.conferences.hostLegForHangup()) return *host;
  const LaneCallPtr active = sip_.activeCall();
  return active && !active->isEnded() ? active : nullptr;
}

QCoro::Task<> OutgoingCalls::hangup() {
  logInfo(QStringLiteral("[CallManager] hangup requested"));
  co_await host_.stopRingtone();
  host_.clearIncomingCall();
  // Tested first because a pending bridge has two legs, and ending only the one found below would
  // leave the other up. The ended state is written after both legs and the consultation are
  // cleared.
  if (parts_.book.bridgePending()) {
    logInfo(QStringLiteral("[CallManager] Hangup while bridge pending — forcing both legs down"));
    co_await parts_.transfers.forceTerminatePendingBridge();
    parts_.book.clearConsultation();
    sip_.setActiveCallOverride(nullptr);
    writeEndedState();
    co_return;
  }
  if (const LaneCallPtr leg = resolveHangupSipLeg()) {
    logInfo(QStringLiteral("[CallManager] Hanging up call (%1)").arg(leg->id()));
    SipAccountLane* lane = sip_.uiCallLane();
    // A lane that is not reconnecting, or no lane at all, lets the leg be ended at once. Neither
    // this way nor the recovery one writes the ended state here.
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
  if (parts_.conferences.shouldForceConferenceSessionTeardown()) {
    logWarning(QStringLiteral("[CallManager] Moderator hangup: could not resolve 88xxx admin leg — terminating all "
                              "UA sessions (expected to drop moderator + conference bridge so members disconnect)."),
               {.showStack = false});
    // A failure here is only logged, so that the room, the pending join and the shown call are
    // still cleared below.
    try {
      sip_.helper().terminateSessions();
    } catch (const std::exception& e) {
      logError(QStringLiteral("[CallManager] terminateSessions failed during conference teardown"),
               {.error = describeException(e)});
    }
    parts_.conferences.releaseConferenceRoom();
    parts_.conferences.clearPendingConferenceJoin();
    sip_.setActiveCallOverride(nullptr);
    sip_.clearExpectingSecondaryCall();
    writeEndedState();
    co_return;
  }
  logDebug(QStringLiteral("[CallManager] No active SIP leg to hangup, resetting UI if needed"));
  const CallStatus status = sip_.callState.value().status;
  // A finished state is kept, so a late hangup does not wipe the error message of a failed call.
  if (status == CallStatus::Ended || status == CallStatus::Failed) co_return;
  writeEndedState();
}

// The status is looked at as well as the calls, because makeCall() shows Connecting before any leg
// exists.
bool OutgoingCalls::logoutShouldHangup() const {
  const CallStatus status = sip_.callState.value().status;
  return sip_.activeCall() || parts_.book.tracksAny() || status == CallStatus::Connecting ||
         status == CallStatus::Ringing || status == CallStatus::Established;
}

QCoro::Task<> OutgoingCalls::releaseForLogout(std::optional<qint64> accountUserId) {
  logInfo(QStringLiteral("[CallManager] releaseForLogout accountUserId=%1")
              .arg(accountUserId ? QString::number(*accountUserId) : QStringLiteral("null")));
  // No account id means that all accounts are released. A ringing call whose owner is unknown
  // counts as affected, and so does the session when no lane is shown. If account 7 logs out while
  // a call of account 9 is shown, that call, its timer and its screen stay as they are.
  const bool incomingAffected =
      !accountUserId || !parts_.ring.incomingAccountUserId.value() ||
      parts_.ring.incomingAccountUserId.value() == accountUserId;
  const SipAccountLane* shown = sip_.uiCallLane();
  const bool sessionAffected = !accountUserId || !shown || shown->accountUserId() == *accountUserId;
  // Shared ownership keeps the lanes alive through the waits below, during which they could be
  // removed from the service.
  std::vector<std::shared_ptr<SipAccountLane>> lanes;
  for (SipAccountLane* lane : sip_.lanes())
    if (!accountUserId || lane->accountUserId() == *accountUserId)
      lanes.push_back(sip_.sharedLane(lane->accountUserId()));
  // Marks all affected lanes before the first call is ended and before the first wait, so each
  // lane already knows of the release when its calls start to close.
  for (const auto& lane : lanes) lane->setReleasingDialogs(true);

  if (sessionAffected) parts_.book.terminateAll();
  try {
    // The ringing call is rejected before the shown one is hung up. An exception from either is
    // logged, and the lanes below are still released.
    if (incomingAffected && parts_.ring.hasIncomingCall.value()) co_await parts_.answerer.reject();
    if (sessionAffected && logoutShouldHangup()) co_await hangup();
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("[CallManager] releaseForLogout hangup/reject failed: ") + describeException(e),
               {.showStack = false});
  }
  // Repeated because calls may still be tracked, or have been added, after the waits above.
  if (sessionAffected) parts_.book.terminateAll();
  for (const auto& lane : lanes) {
    // Caught for each lane separately, so one that fails does not keep the others from ending
    // their dialogs.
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
  co_await host_.stopRingtone();
  if (incomingAffected) host_.clearIncomingCall();
  if (sessionAffected) {
    host_.stopCallTimer();
    // Written after the hangup, which may have left the state at Ended, so that the logout
    // finishes with the idle state.
    setCallState(AppCallState::idle());
    clearFromLine();
    host_.leaveCallRouteIfOpen();
  }
}

}  // namespace tolvane

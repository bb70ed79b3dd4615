// The lane's call events: which leg an event concerns, how the shown call state moves, which slots fire.
#include "services/sip/call_end_reason.h"
#include "services/sip/sip_account_lane.h"
#include "services/sip/sip_call_file_logger.h"
#include "services/sip/varrow_lane_agent.h"

#include <tuple>

namespace tolvane {
namespace {

using varrow::CallStateEnum;

// Keeps what follows the first dot, so a text of the form "Type.ENDED" gives "ENDED"; a text
// without a dot gives an empty string.
QString stateName(CallStateEnum state) { return varrow::toString(state).section(QLatin1Char('.'), 1); }

QString directionWord(CallDirection direction) {
  return direction == CallDirection::Incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing");
}

// Optional text as a field change: a missing value clears the field.
Clearable<QString> replaceWith(const std::optional<QString>& value) { return std::optional<QString>(value); }

// Conference fields that outlived their conference are dropped before each event.
AppCallState sanitizeConferencePresentation(const AppCallState& s) {
  // Outside a conference only the conference fields are cleared, so a blind or attended transfer
  // in progress keeps its own fields. A state with neither conference number comes back unchanged.
  if (s.transferType != TransferType::Conference) {
    if (!s.conferencePrimaryRemoteNumber && !s.conferenceSecondaryRemoteNumber) return s;
    return s.copyWith({.conferencePrimaryRemoteNumber = cleared<QString>(),
                       .conferencePrimaryRemoteName = cleared<QString>(),
                       .conferenceSecondaryRemoteNumber = cleared<QString>(),
                       .conferenceSecondaryRemoteName = cleared<QString>(),
                       .pendingPbxConferenceAdminJoin = false});
  }
  // A conference survives while the call is established, the transfer is in progress, or one of
  // the two PBX flags is set. With none of these left, the transfer state as a whole is reset,
  // because handleCallEvent would otherwise take the next call for a second leg.
  if (s.status != CallStatus::Established && !isInProgress(s.transferStatus) && !s.awaitingPbxConferenceDualRefer &&
      !s.pendingPbxConferenceAdminJoin)
    return withTransferReset(s, {});
  return s;
}

// A call's media announces its tracks as they arrive: video added to a running call comes in a stream of its
// own, often under the same stream id. The call's remote stream keeps the tracks it had (its audio) beside the
// new ones, under an id of its own so that whoever plays it sees a new stream.
rtc::StreamPtr withEarlierTracks(const rtc::StreamPtr& arrived, const rtc::StreamPtr& current) {
  // With a missing stream on either side, or the same stream announced again, there is nothing to
  // merge and the arrived one passes through, null included.
  if (!arrived || !current || arrived == current) return arrived;
  QList<rtc::TrackPtr> earlier;
  // Ended tracks are left behind, and tracks the new stream already carries are not added twice.
  // With audio A running, an arriving stream of video V alone gives A and V; one that carries both
  // A and V leaves nothing to add and is returned as it is.
  for (const rtc::TrackPtr& track : current->tracks())
    if (!track->ended() && !arrived->tracks().contains(track)) earlier << track;
  if (earlier.isEmpty()) return arrived;
  auto merged = std::make_shared<rtc::MediaStream>(rtc::newMediaId());
  for (const rtc::TrackPtr& track : earlier) merged->addTrack(track);
  for (const rtc::TrackPtr& track : arrived->tracks()) merged->addTrack(track);
  return merged;
}

}  // namespace

void SipAccountLane::callStateChanged(varrow::Call& call, const varrow::CallState& state) {
  handleCallEvent(laneCallEventOf(call, state));
}

void SipAccountLane::notifyIncoming(const std::optional<QString>& number, const std::optional<QString>& name) {
  // The slot takes plain strings, so an unknown number or name reaches it as empty text.
  if (callbacks.onIncomingCall)
    callbacks.onIncomingCall({accountUserId_, user_.name, user_.email, number.value_or(QString()), name.value_or(QString())});
}

void SipAccountLane::handleCallEvent(const LaneCallEvent& e) {
  const QString id = e.call->id();
  log(QStringLiteral("  Call state changed: %1 (call_id: %2)").arg(varrow::toString(e.state), id));
  // Runs ahead of the filter below, so media recovery also sees the events of calls whose hang-up
  // is queued.
  trackIceRecovery(e);
  // The id stays queued through the intermediate events and is removed with the final one, which
  // is swallowed too: no slot fires and the shown state does not move for such a call.
  if (queuedHangupCallIds.contains(id)) {
    if (e.state == CallStateEnum::ENDED || e.state == CallStateEnum::FAILED) queuedHangupCallIds.remove(id);
    return;
  }
  // The cleaned state is published at once, and the decisions below are made on this one snapshot.
  const AppCallState s = sanitizeConferencePresentation(callState.value());
  callState.set(s);

  // The best source wins: the side that caused the event, then the call's own direction, then the
  // direction already shown, and Incoming if none is known.
  CallDirection d = CallDirection::Incoming;
  if (e.originator)
    d = *e.originator == varrow::Originator::local ? CallDirection::Outgoing : CallDirection::Incoming;
  else if (const auto own = e.call->direction())
    d = *own;
  else if (s.direction)
    d = *s.direction;
  // After the initiation the originator only tells who caused this event, not who placed the call.
  // When the far end hangs up on a call we dialled, d is Incoming but direction stays Outgoing, as
  // shown since the start.
  const CallDirection direction = e.state == CallStateEnum::CALL_INITIATION ? d : s.direction.value_or(d);

  // Taken before currentCall may be replaced below; handleSessionEnd needs the call that was
  // current when the event arrived to tell a stale end from a real one.
  const LaneCallPtr previous = currentCall;
  const bool previousIsThis = previous && previous->id() == id;
  bool secondary = false;
  // The order of these tests matters. A known second leg stays one whatever the state says, and a
  // call without a rival is the session call. During a transfer or an expected dial another call
  // is secondary; otherwise only a new incoming call beside an established one is, as call
  // waiting.
  if (secondaryCallId && *secondaryCallId == id)
    secondary = true;
  else if (!previous || previousIsThis)
    secondary = false;
  else if (s.pendingPbxConferenceAdminJoin && e.state == CallStateEnum::CALL_INITIATION && d == CallDirection::Outgoing)
    // The host's leg to the room: the referred legs it replaces may not have said BYE yet.
    secondary = false;
  else if (s.transferType != TransferType::None || expectingSecondaryCall)
    secondary = true;
  else
    secondary = s.status == CallStatus::Established && e.state == CallStateEnum::CALL_INITIATION &&
                d == CallDirection::Incoming;
  // Separates a second leg that belongs to a transfer or an expected dial from a waiting caller:
  // handleSecondaryEvent announces the latter to the user but not the former.
  const bool consultation =
      secondary && (expectingSecondaryCall || (s.transferType != TransferType::None && isInProgress(s.transferStatus)));

  const bool ending = e.state == CallStateEnum::ENDED || e.state == CallStateEnum::FAILED;
  // The end of some other call must not take over currentCall, or a late BYE would displace the
  // live call. An end that arrives with no current call is still adopted, so that handleSessionEnd
  // can report it.
  if (secondary)
    debug(QStringLiteral("  Processing as secondary call (primary_id: %1)").arg(previous ? previous->id() : QString()));
  else if (!ending || !previous || previousIsThis)
    currentCall = e.call;

  // The pull's INVITE names ourselves as its far end: the call takes the pulled call's label before it is
  // first shown.
  if (!secondary && e.state == CallStateEnum::CALL_INITIATION && d == CallDirection::Outgoing) notePullInitiated(id);

  // A failure here must not stop the event: the name and number are then simply unknown.
  std::optional<QString> number;
  std::optional<QString> name;
  try {
    std::tie(number, name) = remotePartyOf(*e.call);
  } catch (const std::exception& failure) {
    warn(QStringLiteral("  Failed to extract remote identity: ") + QString::fromUtf8(failure.what()));
  }

  // Stream events and the NONE state are left out of the call log; they mark no step in the call's
  // signalling.
  if (e.state != CallStateEnum::NONE && e.state != CallStateEnum::STREAM) {
    const QString dir = consultation ? QStringLiteral("outgoing(consult)") : directionWord(direction);
    SipCallFileLogger::instance().logCall(accountUserId_, id, e.failureText, dir, name, number, secondary,
                                          stateName(e.state));
  }

  // Second legs leave here, so the switch below deals with the session call, apart from ends of
  // stale calls, which handleSessionEnd drops.
  if (secondary) {
    handleSecondaryEvent(e, consultation, d, number, name);
    return;
  }
  // Uses the settled direction rather than d, so a progress event caused by the far end still
  // counts as progress of our outgoing call.
  const bool outgoing = direction == CallDirection::Outgoing;
  const QString remote = number.value_or(QString());
  switch (e.state) {
    case CallStateEnum::CALL_INITIATION:
      log(QStringLiteral("  Call initiation - direction: %1, remote: %2").arg(directionWord(d), remote));
      if (s.pendingPbxConferenceAdminJoin && d == CallDirection::Outgoing) {
        // The host's leg to the room: the merge stays shown (the room, both parties) until the leg is
        // confirmed, and a leg that fails hands the parties' calls back rather than ending the session.
        conferenceHostCallId_ = id;
        callState.set(s.copyWith({.status = CallStatus::Connecting, .direction = d, .endReason = CallEndReason::None}));
        return;
      }
      // Builds a fresh state instead of copying the old one, so that mute, hold, duration, error
      // and transfer fields of an earlier call do not leak into this one. The slot below fires
      // after it and already finds the call ringing.
      callState.set(AppCallState{.status = d == CallDirection::Incoming ? CallStatus::Ringing : CallStatus::Connecting,
                                 .direction = d,
                                 .remoteNumber = number,
                                 .remoteName = name});
      if (d == CallDirection::Incoming) {
        log(QStringLiteral("  Incoming call detected from: %1 (%2)").arg(remote, name.value_or(QStringLiteral("null"))));
        notifyIncoming(number, name);
      }
      return;
    case CallStateEnum::PROGRESS:
    case CallStateEnum::CONNECTING: {
      const bool progress = e.state == CallStateEnum::PROGRESS;
      log((progress ? QStringLiteral("  Call progressing/ringing - remote: ") : QStringLiteral("  Call connecting - remote: ")) +
          remote);
      // The party is replaced on each of these events: if the session names no number or name now,
      // the one shown before is cleared. CONNECTING after PROGRESS moves the shown status from
      // Ringing back to Connecting.
      callState.set(callState.value().copyWith({.status = progress ? CallStatus::Ringing : CallStatus::Connecting,
                                                .remoteNumber = replaceWith(number),
                                                .remoteName = replaceWith(name),
                                                .endReason = CallEndReason::None}));
      if (outgoing) {
        log(progress ? QStringLiteral("  Outgoing call ringing") : QStringLiteral("  Outgoing call connecting"));
        // Only PROGRESS hands over the response code, such as 180; for CONNECTING the slot gets
        // none.
        if (callbacks.onOutgoingCallProgress) callbacks.onOutgoingCallProgress(progress ? e.statusCode : std::nullopt);
      }
      return;
    }
    case CallStateEnum::ACCEPTED:
    case CallStateEnum::CONFIRMED:
      log(QStringLiteral("  Call established with: ") + remote);
      // Once answered, the host's leg is an ordinary call; its later end must not be reported
      // through onConferenceHostLegEnded.
      if (conferenceHostCallId_ == id) conferenceHostCallId_.reset();
      notePullEstablished(id);
      callState.set(callState.value().copyWith({.status = CallStatus::Established,
                                                .remoteNumber = replaceWith(number),
                                                .remoteName = replaceWith(name),
                                                .endReason = CallEndReason::None}));
      // A call that reports both ACCEPTED and CONFIRMED passes here twice: onCallEstablished fires
      // each time, onCallConfirmed only for CONFIRMED and ahead of it. The state is set before
      // either slot runs.
      if (e.state == CallStateEnum::CONFIRMED && callbacks.onCallConfirmed) callbacks.onCallConfirmed();
      if (callbacks.onCallEstablished) callbacks.onCallEstablished();
      return;
    case CallStateEnum::ENDED:
    case CallStateEnum::FAILED:
      // Passes the earlier call along, since currentCall may already have been set to this event's
      // call.
      handleSessionEnd(e, previous, direction);
      return;
    case CallStateEnum::REFER:
      handleReferState();
      return;
    case CallStateEnum::STREAM:
      if (e.originator == varrow::Originator::remote && e.hasStream) {
        debug(QStringLiteral("  Remote media stream received"));
        // The slot gets the merged stream, not the one in the event; handing over the latter could
        // drop the audio when only video was added. Local streams are merely logged.
        remoteStream = withEarlierTracks(e.stream, remoteStream);
        if (callbacks.onRemoteStream) callbacks.onRemoteStream(remoteStream);
      } else {
        debug(QStringLiteral("  Media stream event"));
      }
      return;
    // Hold and mute events from the session are only logged; the shown hold and mute fields do not
    // follow them here.
    case CallStateEnum::HOLD:
      debug(QStringLiteral("  Call put on hold by remote"));
      return;
    case CallStateEnum::UNHOLD:
      debug(QStringLiteral("  Call resumed by remote"));
      return;
    case CallStateEnum::MUTED:
      debug(QStringLiteral("  Call muted by remote"));
      return;
    case CallStateEnum::UNMUTED:
      debug(QStringLiteral("  Call unmuted by remote"));
      return;
    case CallStateEnum::NONE:
      return;
  }
}

void SipAccountLane::handleSecondaryEvent(const LaneCallEvent& e, bool consultation, CallDirection d,
                                          const std::optional<QString>& number, const std::optional<QString>& name) {
  const QString id = e.call->id();
  switch (e.state) {
    case CallStateEnum::CALL_INITIATION: {
      // Recording the id sends the later events of this call here through the first test in
      // handleCallEvent. The call itself is kept only until it is answered, which is what
      // promoteCallWaitingIfEligible relies on.
      secondaryCallId = id;
      secondaryInviteCall = e.call;
      debug(QStringLiteral("  Secondary call initiation (call_id: %1)").arg(id));
      if (consultation) {
        debug(QStringLiteral("  Consultation dial (outbound) — not treating as incoming call-waiting"));
        return;
      }
      if (d != CallDirection::Incoming && callState.value().direction != CallDirection::Incoming) return;
      log(QStringLiteral("  Call-waiting incoming — keeping primary call state, notifying UI"));
      // The session call stays the one shown; only its transfer fields are reset before the new
      // caller is announced.
      callState.set(withTransferReset(callState.value(), {}));
      notifyIncoming(number, name);
      return;
    }
    case CallStateEnum::PROGRESS:
    case CallStateEnum::CONNECTING:
      // Stored again because a call can first be recognised as secondary at this stage, without an
      // initiation handled here.
      secondaryCallId = id;
      secondaryInviteCall = e.call;
      debug(QStringLiteral("  Secondary call progress (call_id: %1)").arg(id));
      return;
    case CallStateEnum::ACCEPTED:
    case CallStateEnum::CONFIRMED:
      secondaryCallId = id;
      // An answered leg is no longer a waiting INVITE, so it cannot be promoted when the session
      // call ends. Its id stays, so that its later events are still handled as those of the second
      // leg.
      secondaryInviteCall.reset();
      // The expectation lasts from the dial until the answer, then is used up, so a later caller
      // is not mistaken for a consultation.
      if (consultation) expectingSecondaryCall = false;
      log(QStringLiteral("  Secondary call connected (call_id: %1)").arg(id));
      if (callbacks.onSecondaryCallConnected) callbacks.onSecondaryCallConnected(e.call);
      return;
    case CallStateEnum::ENDED:
    case CallStateEnum::FAILED:
      // Both references go before the slot fires, so it already finds the lane without a second
      // leg. The session call and its shown state are left alone.
      secondaryCallId.reset();
      secondaryInviteCall.reset();
      log(QString::fromUtf8(e.state == CallStateEnum::ENDED ? "  Secondary call ended (call_id: %1)"
                                                          : "  Secondary call failed (call_id: %1)")
              .arg(id));
      if (callbacks.onSecondaryCallEnded) callbacks.onSecondaryCallEnded();
      return;
    case CallStateEnum::STREAM:
      // Storing this stream would replace the session call's remoteStream and switch playback to
      // the other party.
      debug(QStringLiteral("  Ignoring media stream for secondary/waiting call"));
      return;
    case CallStateEnum::REFER:
      // The outcome depends on the shown transfer state and not on the call, so a REFER on either
      // leg takes the same path.
      handleReferState();
      return;
    case CallStateEnum::HOLD:
    case CallStateEnum::UNHOLD:
    case CallStateEnum::MUTED:
    case CallStateEnum::UNMUTED:
    case CallStateEnum::NONE:
      return;
  }
}

void SipAccountLane::forgetSessionCall() {
  // The media goes first, so that players let go of the stream before the call is dropped. By the
  // time onCallEnded runs, the lane holds no session call, pinned call or second leg.
  remoteStream.reset();
  if (callbacks.onRemoteStream) callbacks.onRemoteStream(nullptr);
  currentCall.reset();
  activeCallOverride.reset();
  secondaryCallId.reset();
  secondaryInviteCall.reset();
  if (callbacks.onCallEnded) callbacks.onCallEnded();
}

void SipAccountLane::reportSessionEnd(const AppCallState& ended) {
  // The transfer fields go only after the report: the call manager reads them to keep a consultation or
  // conference leg that outlives the session call.
  callState.set(ended);
  forgetSessionCall();
  // Read again because the slots may have moved the state on, for instance to a leg that lives on.
  // Only a state that is still over loses its transfer fields; anything newer is kept.
  const AppCallState after = callState.value();
  if (after.status == CallStatus::Ended || after.status == CallStatus::Failed) callState.set(withTransferReset(after));
}

void SipAccountLane::handleSessionEnd(const LaneCallEvent& e, const LaneCallPtr& previous, CallDirection direction) {
  const QString id = e.call->id();
  const bool ended = e.state == CallStateEnum::ENDED;
  const AppCallState s = callState.value();
  // While the host's leg is awaited, the parties' legs may end one after another. If the current
  // leg A ends first, currentCall is emptied; B then ends with no previous call and lands here
  // too. Neither end reports the session as over.
  if (s.pendingPbxConferenceAdminJoin && (!previous || previous->id() == id)) {
    debug(QString::fromUtf8(ended ? "  Referred-leg END during PBX admin join — awaiting admin INVITE (call_id: %1)"
                               : "  Referred-leg FAIL during PBX admin join — awaiting admin INVITE (call_id: %1)")
              .arg(id));
    currentCall.reset();
    // Only the end of the host's own leg is passed on; the id is forgotten first, so the slot can
    // start again from a clean state.
    if (conferenceHostCallId_ == id) {
      conferenceHostCallId_.reset();
      log(QStringLiteral("  The host's leg to the room ended before it was confirmed (call_id: %1)").arg(id));
      if (callbacks.onConferenceHostLegEnded) callbacks.onConferenceHostLegEnded();
    }
    return;
  }
  // A call that is not the current one ended; reporting it would tear down the live call.
  if (previous && previous->id() != id) {
    debug(QString::fromUtf8(ended ? "  Ignoring ENDED for stale call (active: %1, event: %2)"
                               : "  Ignoring FAILED for stale call (active: %1, event: %2)")
              .arg(previous->id(), id));
    return;
  }
  if (ended) {
    const bool pulled = e.originator == varrow::Originator::remote && e.pulledAway;
    log(pulled ? QStringLiteral("  Call ended (pulled to another device)") : QStringLiteral("  Call ended normally"));
    // The pull is forgotten before any promotion, so that a waiting call which takes over does not
    // inherit its tracking.
    if (pulledCallId_ == id) clearPullTracking();
    // When a waiting call takes over, the session goes on: neither onCallEnded nor the ended state
    // is published.
    if (promoteCallWaitingIfEligible(id)) return;
    // A call this end gave up on (media recovery, or the stack after ICE failed) is ended by our own BYE
    // with the cause "RTP Timeout": the user is told the call was lost, not that it simply ended.
    const bool lost = e.originator == varrow::Originator::local && e.failureText &&
                      e.failureText->contains(QStringLiteral("RTP Timeout"));
    // Clearing the direction matters because handleCallEvent falls back on the shown one; a
    // finished call must not lend its direction to the next.
    reportSessionEnd(s.copyWith({.status = CallStatus::Ended,
                                 .direction = cleared<CallDirection>(),
                                 .isReconnecting = false,
                                 .endReason = pulled ? CallEndReason::Pulled
                                              : lost ? CallEndReason::MediaLost
                                                     : CallEndReason::Normal}));
    return;
  }
  if (promoteCallWaitingIfEligible(id)) return;
  const bool wasEstablished = s.status == CallStatus::Established;
  const QString cause = e.failureText.value_or(QString());
  // A message for a failed pull overrules the cause: the reason becomes Failed whatever
  // classifyFailureReason would say, and further down the message takes the place of the stack's
  // text.
  const std::optional<QString> pullFailure = pullFailureMessage(id, wasEstablished, e.statusCode);
  const CallEndReason reason = pullFailure ? CallEndReason::Failed : classifyFailureReason(cause, direction);
  AppCallState over;
  if (wasEstablished) {
    log(QStringLiteral("  Established call terminated (treating as ended, cause: %1)").arg(cause));
    // A failure after the answer is shown as Ended, not Failed. "RTP Timeout" in the cause gives
    // MediaLost, an unspecific Failed becomes Normal, and any other reason is kept.
    const CallEndReason endReason = cause.contains(QStringLiteral("RTP Timeout")) ? CallEndReason::MediaLost
                                    : reason == CallEndReason::Failed               ? CallEndReason::Normal
                                                                                    : reason;
    over = s.copyWith({.status = CallStatus::Ended,
                       .direction = cleared<CallDirection>(),
                       .isReconnecting = false,
                       .errorMessage = replaceWith(e.failureText),
                       .endReason = endReason});
  } else if (reason == CallEndReason::Failed) {
    log(QStringLiteral("  Call failed before establishing - cause: ") + cause);
    over = s.copyWith({.status = CallStatus::Failed,
                       .direction = cleared<CallDirection>(),
                       .errorMessage = replaceWith(pullFailure ? pullFailure : e.failureText),
                       .endReason = CallEndReason::Failed});
  } else {
    log(QStringLiteral("  Call ended before establishing (reason: %1)").arg(toString(reason)));
    // Here the user sees the text that belongs to the reason, not the raw cause; a reason without
    // a text clears the message.
    const QString message = endReasonMessage(reason);
    over = s.copyWith({.status = CallStatus::Ended,
                       .direction = cleared<CallDirection>(),
                       .errorMessage = message.isEmpty() ? cleared<QString>() : replaceWith(message),
                       .endReason = reason});
  }
  reportSessionEnd(over);
}

bool SipAccountLane::promoteCallWaitingIfEligible(const QString& endingCallId) {
  // Nothing is promoted during a release, which would bring up a new ringing call while the others
  // are being ended. The ending call must also be the current one.
  if (releasingDialogs_ || !currentCall || currentCall->id() != endingCallId) return false;
  // Both fields must name the same call. ACCEPTED clears secondaryInviteCall, so an answered
  // second leg fails this test.
  if (!secondaryInviteCall || !secondaryCallId || secondaryInviteCall->id() != *secondaryCallId) return false;
  const LaneCallPtr waiting = secondaryInviteCall;
  log(QStringLiteral("  Promoting call-waiting INVITE to primary (prior call released, call_id: %1)").arg(waiting->id()));
  currentCall = waiting;
  // With the id left in place, the promoted call's next events would still go to
  // handleSecondaryEvent. Dropping the pin lets the screens follow the new current call.
  secondaryCallId.reset();
  secondaryInviteCall.reset();
  activeCallOverride.reset();
  std::optional<QString> number;
  std::optional<QString> name;
  try {
    const RemoteIdentitySources sources = waiting->remoteIdentity();
    number = remoteNumberOf(sources.identityUser);
    name = remoteNameOf(sources);
  } catch (const std::exception& failure) {
    warn(QStringLiteral("  Failed to extract remote identity: ") + QString::fromUtf8(failure.what()));
  }
  // The state is carried over, so what belonged to the ended call has to be reset by name:
  // duration, mute, hold and error, besides the transfer fields.
  callState.set(withTransferReset(callState.value(), {.status = CallStatus::Ringing,
                                                      .direction = CallDirection::Incoming,
                                                      .remoteNumber = replaceWith(number),
                                                      .remoteName = replaceWith(name),
                                                      .durationSeconds = 0,
                                                      .isMuted = false,
                                                      .isOnHold = false,
                                                      .errorMessage = cleared<QString>(),
                                                      .endReason = CallEndReason::None}));
  if (callbacks.onCallWaitingPromotedToPrimary) callbacks.onCallWaitingPromotedToPrimary();
  // The caller was announced once as call waiting; this second notice presents the same call as
  // the ringing session call, after the promotion slot has run.
  notifyIncoming(number, name);
  return true;
}

void SipAccountLane::handleReferState() {
  const AppCallState s = callState.value();
  log(QStringLiteral("  REFER state received (transfer_type: %1)").arg(toString(s.transferType)));
  // For a blind or attended transfer a REFER completes it at any status. A conference completes
  // only while it is transferring and no dual REFER is awaited; otherwise the event is just
  // logged.
  const bool bridge = s.transferType == TransferType::Blind || s.transferType == TransferType::Attended ||
                      (s.transferType == TransferType::Conference && s.transferStatus == TransferStatus::Transferring &&
                       !s.awaitingPbxConferenceDualRefer);
  if (!bridge) return;
  callState.set(s.copyWith({.transferStatus = TransferStatus::Completed}));
  log(QStringLiteral("  %1 transfer/conference bridge completed successfully").arg(toString(s.transferType)));
  // The slot's result is not awaited, so the event does not wait for its outcome; the state
  // already says Completed when the slot starts.
  if (callbacks.onTransferAccepted) [[maybe_unused]] auto accepting = callbacks.onTransferAccepted();
}

void SipAccountLane::onNewReinvite(const varrow::ReInvite& reinvite) {
  const auto flag = [](const std::optional<bool>& v) {
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
  };
  debug(QStringLiteral("  New SIP re-INVITE received (audio=%1, video=%2)").arg(flag(reinvite.hasAudio), flag(reinvite.hasVideo)));
  // Without a callback there is no accept to wait for, so the display is refreshed straight away.
  if (!reinvite.callback) {
    applyConnectedLineDisplay();
    return;
  }
  // The accept completes later; the display is refreshed from the session as it then is.
  [](Lifetime::Token alive, SipAccountLane* lane,
     std::function<QCoro::Task<bool>(const QVariantMap&)> accept) -> QCoro::Task<> {
    // The lambda captures nothing and takes what it needs as parameters: those live in the
    // coroutine's frame, while captures would vanish with the temporary lambda at the first
    // suspension. After the wait the token is checked before the lane is touched, on the normal
    // and the exception path alike.
    try {
      const bool accepted = co_await accept(QVariantMap{});
      if (!alive) co_return;
      if (!accepted) lane->debug(QStringLiteral("  re-INVITE accept returned false"));
    } catch (const std::exception& failure) {
      if (!alive) co_return;
      lane->debug(QStringLiteral("  re-INVITE accept failed: ") + QString::fromUtf8(failure.what()));
    }
    // Reached also when the accept returned false or threw, since the far end may have changed
    // regardless.
    lane->applyConnectedLineDisplay();
  }(lifetime_.token(), this, reinvite.callback);
}

void SipAccountLane::applyConnectedLineDisplay() {
  // A pinned call takes precedence, so a change on the session call does not overwrite the party
  // shown during a transfer or conference.
  const LaneCallPtr shown = activeCallOverride ? activeCallOverride : currentCall;
  const AppCallState s = callState.value();
  if (!shown || shown->isEnded()) return;
  if (s.status != CallStatus::Established && s.status != CallStatus::Connecting) return;
  const auto [shownNumber, name] = remotePartyOf(*shown);
  const QString number = shownNumber.value_or(QString());
  // An empty number or name keeps what is shown, unlike the call events, which clear it. If 201 is
  // shown as "Ann" and the session now names 305 without a name, the result is 305 with "Ann".
  const QString newNumber = number.isEmpty() ? s.remoteNumber.value_or(QString()) : number;
  const std::optional<QString> newName = name && !name->isEmpty() ? name : s.remoteName;
  // Nothing is published when neither value changed, so a re-INVITE that only alters media does
  // not touch the shown state.
  if (newNumber == s.remoteNumber.value_or(QString()) && newName == s.remoteName) return;
  callState.set(s.copyWith({.remoteNumber = std::optional<QString>(newNumber), .remoteName = replaceWith(newName)}));
}

}  // namespace tolvane

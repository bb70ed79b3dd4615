/*
 * Turns the events of a lane's calls into the call state shown to the user and into the lane's
 * callbacks. handle() decides whether an event belongs to the session call or to a second leg,
 * then updates the state kept in legs_ and fires the matching callback. An ended session call
 * either gives way to a waiting call or is reported as over, with its transfer fields cleared
 * after that report. Two members carry knowledge between events: conferenceHostCallId_ marks the
 * host's unanswered leg to a conference room, and releasing_ stops a waiting call from being
 * promoted during sign-out.
 */
#include "services/sip/lane_calls.h"

#include "core/async.h"
#include "services/sip/call_end_reason.h"
#include "services/sip/lane_call_pull.h"
#include "services/sip/sip_call_file_logger.h"

#include <algorithm>
#include <exception>
#include <tuple>
#include <vector>

namespace tolvane {
namespace {

using varrow::CallStateEnum;

// Keeps what follows the first dot, so a text such as "State.ENDED" gives "ENDED"; a text without
// a dot gives an empty string.
QString stateName(CallStateEnum state) { return varrow::toString(state).section(QLatin1Char('.'), 1); }

QString directionWord(CallDirection direction) {
  return direction == CallDirection::Incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing");
}

// Optional text as a field change: a missing value clears the field.
Clearable<QString> replaceWith(const std::optional<QString>& value) { return std::optional<QString>(value); }

// Conference fields that outlived their conference are dropped before each event.
AppCallState sanitizeConferencePresentation(const AppCallState& s) {
  // Outside a conference the two remote numbers are the test for leftovers: with neither set the
  // state comes back unchanged, and with either one set the numbers, the names and the join flag
  // go together.
  if (s.transferType != TransferType::Conference) {
    if (!s.conferencePrimaryRemoteNumber && !s.conferenceSecondaryRemoteNumber) return s;
    return s.copyWith({.conferencePrimaryRemoteNumber = cleared<QString>(),
                       .conferencePrimaryRemoteName = cleared<QString>(),
                       .conferenceSecondaryRemoteNumber = cleared<QString>(),
                       .conferenceSecondaryRemoteName = cleared<QString>(),
                       .pendingPbxConferenceAdminJoin = false});
  }
  // A conference counts as over when four signs are missing at once: an established call, a
  // transfer in progress, an awaited dual REFER and a pending join. Any one of them keeps the
  // fields, because the call itself may be down between two steps of a merge.
  if (s.status != CallStatus::Established && !isInProgress(s.transferStatus) && !s.awaitingPbxConferenceDualRefer &&
      !s.pendingPbxConferenceAdminJoin)
    return withTransferReset(s, {});
  return s;
}

// A call's media announces its tracks as they arrive: video added to a running call comes in a stream of its
// own, often under the same stream id. The call's remote stream keeps the tracks it had (its audio) beside the
// new ones, under an id of its own so that whoever plays it sees a new stream.
rtc::StreamPtr withEarlierTracks(const rtc::StreamPtr& arrived, const rtc::StreamPtr& current) {
  // With audio A playing and a new stream holding video V, the result is a new stream with A and
  // V. If the new stream already holds both, or nothing was playing before, it is returned as it
  // came, under its own id.
  if (!arrived || !current || arrived == current) return arrived;
  QList<rtc::TrackPtr> earlier;
  // Ended tracks are left behind, otherwise every later merge would carry dead tracks along.
  for (const rtc::TrackPtr& track : current->tracks())
    if (!track->ended() && !arrived->tracks().contains(track)) earlier << track;
  if (earlier.isEmpty()) return arrived;
  auto merged = std::make_shared<rtc::MediaStream>(rtc::newMediaId());
  for (const rtc::TrackPtr& track : earlier) merged->addTrack(track);
  for (const rtc::TrackPtr& track : arrived->tracks()) merged->addTrack(track);
  return merged;
}

}  // namespace

LaneCalls::LaneCalls(LaneCallLegs& legs, const LaneCallbacks& callbacks, LaneAgent& agent, const UserModel& user,
                     LaneCallPull& pull, const LaneLog& log, const Lifetime& lifetime)
    : legs_(legs), callbacks_(callbacks), agent_(agent), user_(user), pull_(pull), log_(log), lifetime_(lifetime) {}

// The info is filled by position and four of its five fields are strings, so reordering
// IncomingCallInfo would swap them without a compile error. An unknown number or name is passed as
// an empty string.
void LaneCalls::notifyIncoming(const std::optional<QString>& number, const std::optional<QString>& name) {
  if (callbacks_.onIncomingCall)
    callbacks_.onIncomingCall({log_.accountUserId(), user_.name, user_.email, number.value_or(QString()), name.value_or(QString())});
}

void LaneCalls::handle(const LaneCallEvent& e) {
  const QString id = e.call->id();
  // A call whose hang-up is queued is already over for the user, so its events must not reach the
  // screen or the callbacks. Its end still releases the queue entry.
  if (legs_.isHangupQueued(id)) {
    if (e.state == CallStateEnum::ENDED || e.state == CallStateEnum::FAILED) legs_.forgetQueuedHangup(id);
    return;
  }
  // s is a snapshot taken once per event. The cleaned state is also shown right away, so the
  // branches below that read legs_.callState() again start from the same cleaned fields.
  const AppCallState s = sanitizeConferencePresentation(legs_.callState().value());
  legs_.show(s);

  // The event's originator decides first, then the call's own direction, then the direction on
  // screen; with none of them the call counts as incoming.
  CallDirection d = CallDirection::Incoming;
  if (e.originator)
    d = *e.originator == varrow::Originator::local ? CallDirection::Outgoing : CallDirection::Incoming;
  else if (const auto own = e.call->direction())
    d = *own;
  else if (s.direction)
    d = *s.direction;
  // After the initiation the shown direction wins, because the originator then says who caused the
  // event and not who placed the call. When the far end hangs up on an outgoing call, d is
  // Incoming while direction stays Outgoing.
  const CallDirection direction = e.state == CallStateEnum::CALL_INITIATION ? d : s.direction.value_or(d);

  // Read before setCurrentCall() below can replace it; handleSessionEnd() needs the earlier call
  // to recognise an event of a stale one.
  const LaneCallPtr previous = legs_.currentCall();
  const bool previousIsThis = previous && previous->id() == id;
  // The first matching rule wins, so the order matters: the known second leg, then the current
  // call or an empty lane, then the host's leg to the room, then a leg of a transfer. What remains
  // is secondary just when it is a new incoming call during an established one, which is call
  // waiting.
  bool secondary = false;
  if (legs_.secondaryCallId() && *legs_.secondaryCallId() == id)
    secondary = true;
  else if (!previous || previousIsThis)
    secondary = false;
  else if (s.pendingPbxConferenceAdminJoin && e.state == CallStateEnum::CALL_INITIATION && d == CallDirection::Outgoing)
    // The host's leg to the room: the referred legs it replaces may not have said BYE yet.
    secondary = false;
  else if (s.transferType != TransferType::None || legs_.expectingSecondaryCall())
    secondary = true;
  else
    secondary = s.status == CallStatus::Established && e.state == CallStateEnum::CALL_INITIATION &&
                d == CallDirection::Incoming;
  // Separates a leg dialled for a transfer from a call-waiting call. handleSecondaryEvent() relies
  // on it to avoid announcing our own dial as an incoming call.
  const bool consultation =
      secondary && (legs_.expectingSecondaryCall() || (s.transferType != TransferType::None && isInProgress(s.transferStatus)));

  // The end of some other call must not make that call current. If A is current and a late ENDED
  // arrives for B, A stays and handleSessionEnd() ignores B.
  const bool ending = e.state == CallStateEnum::ENDED || e.state == CallStateEnum::FAILED;
  if (secondary)
    log_.debug(QStringLiteral("  Processing as secondary call (primary_id: %1)").arg(previous ? previous->id() : QString()));
  else if (!ending || !previous || previousIsThis)
    legs_.setCurrentCall(e.call);

  // The pull's INVITE names ourselves as its far end: the call takes the pulled call's label before it is
  // first shown.
  if (!secondary && e.state == CallStateEnum::CALL_INITIATION && d == CallDirection::Outgoing) pull_.noteInitiated(id);

  // A failure here must not stop the event: the name and number are then simply unknown.
  std::optional<QString> number;
  std::optional<QString> name;
  try {
    std::tie(number, name) = pull_.remotePartyOf(*e.call);
  } catch (const std::exception& failure) {
    log_.warn(QStringLiteral("  Failed to extract remote identity: ") + QString::fromUtf8(failure.what()));
  }

  // Stream and empty events say nothing about the call's progress and stay out of the call's log
  // file.
  if (e.state != CallStateEnum::NONE && e.state != CallStateEnum::STREAM) {
    const QString dir = consultation ? QStringLiteral("outgoing(consult)") : directionWord(direction);
    SipCallFileLogger::instance().logCall(log_.accountUserId(), id, e.failureText, dir, name, number, secondary,
                                          stateName(e.state));
  }

  // Secondary events leave here because the switch below writes the session call's status and
  // remote party. They take d rather than direction, since the shown direction is that of the
  // session call.
  if (secondary) {
    handleSecondaryEvent(e, consultation, d, number, name);
    return;
  }
  const bool outgoing = direction == CallDirection::Outgoing;
  const QString remote = number.value_or(QString());
  switch (e.state) {
    case CallStateEnum::CALL_INITIATION:
      log_.log(QStringLiteral("  Call initiation - direction: %1, remote: %2").arg(directionWord(d), remote));
      if (s.pendingPbxConferenceAdminJoin && d == CallDirection::Outgoing) {
        // The host's leg to the room: the merge stays shown (the room, both parties) until the leg is
        // confirmed, and a leg that fails hands the parties' calls back rather than ending the session.
        conferenceHostCallId_ = id;
        legs_.show(s.copyWith({.status = CallStatus::Connecting, .direction = d, .endReason = CallEndReason::None}));
        return;
      }
      // Built from scratch instead of copied from s, so that no mute, error text or transfer field
      // of the previous call reaches the new one.
      legs_.show(AppCallState{.status = d == CallDirection::Incoming ? CallStatus::Ringing : CallStatus::Connecting,
                                 .direction = d,
                                 .remoteNumber = number,
                                 .remoteName = name});
      if (d == CallDirection::Incoming) {
        log_.log(QStringLiteral("  Incoming call detected from: %1 (%2)").arg(remote, name.value_or(QStringLiteral("null"))));
        notifyIncoming(number, name);
      }
      return;
    case CallStateEnum::PROGRESS:
    case CallStateEnum::CONNECTING: {
      const bool progress = e.state == CallStateEnum::PROGRESS;
      log_.log((progress ? QStringLiteral("  Call progressing/ringing - remote: ") : QStringLiteral("  Call connecting - remote: ")) +
          remote);
      // An unknown number or name clears the shown one here instead of keeping it, and an end
      // reason left from before is reset.
      legs_.show(legs_.callState().value().copyWith({.status = progress ? CallStatus::Ringing : CallStatus::Connecting,
                                                .remoteNumber = replaceWith(number),
                                                .remoteName = replaceWith(name),
                                                .endReason = CallEndReason::None}));
      if (outgoing) {
        log_.log(progress ? QStringLiteral("  Outgoing call ringing") : QStringLiteral("  Outgoing call connecting"));
        // The status code goes out with PROGRESS alone; a CONNECTING event reports no code even if
        // the event has one.
        if (callbacks_.onOutgoingCallProgress) callbacks_.onOutgoingCallProgress(progress ? e.statusCode : std::nullopt);
      }
      return;
    }
    // Both states run this branch, so a call that reports ACCEPTED and then CONFIRMED fires
    // onCallEstablished twice. On CONFIRMED, onCallConfirmed comes first.
    case CallStateEnum::ACCEPTED:
    case CallStateEnum::CONFIRMED:
      log_.log(QStringLiteral("  Call established with: ") + remote);
      // ACCEPTED is already enough: from here on the end of this leg no longer fires
      // onConferenceHostLegEnded.
      if (conferenceHostCallId_ == id) conferenceHostCallId_.reset();
      pull_.noteEstablished(id);
      legs_.show(legs_.callState().value().copyWith({.status = CallStatus::Established,
                                                .remoteNumber = replaceWith(number),
                                                .remoteName = replaceWith(name),
                                                .endReason = CallEndReason::None}));
      if (e.state == CallStateEnum::CONFIRMED && callbacks_.onCallConfirmed) callbacks_.onCallConfirmed();
      if (callbacks_.onCallEstablished) callbacks_.onCallEstablished();
      return;
    case CallStateEnum::ENDED:
    case CallStateEnum::FAILED:
      handleSessionEnd(e, previous, direction);
      return;
    case CallStateEnum::REFER:
      handleReferState();
      return;
    case CallStateEnum::STREAM:
      if (e.originator == varrow::Originator::remote && e.hasStream) {
        log_.debug(QStringLiteral("  Remote media stream received"));
        // The merged stream is stored first and the callback then reads it back from legs_, so the
        // player gets the earlier audio together with the new tracks rather than the bare arrival.
        legs_.setRemoteStream(withEarlierTracks(e.stream, legs_.remoteStream()));
        if (callbacks_.onRemoteStream) callbacks_.onRemoteStream(legs_.remoteStream());
      } else {
        log_.debug(QStringLiteral("  Media stream event"));
      }
      return;
    // Hold and mute by the far end are logged and leave the shown state as it is.
    case CallStateEnum::HOLD:
      log_.debug(QStringLiteral("  Call put on hold by remote"));
      return;
    case CallStateEnum::UNHOLD:
      log_.debug(QStringLiteral("  Call resumed by remote"));
      return;
    case CallStateEnum::MUTED:
      log_.debug(QStringLiteral("  Call muted by remote"));
      return;
    case CallStateEnum::UNMUTED:
      log_.debug(QStringLiteral("  Call unmuted by remote"));
      return;
    case CallStateEnum::NONE:
      return;
  }
}

// Follows the second leg beside the session call. The session call's status and remote party stay
// on screen throughout; what may change in the shown state are its transfer fields.
void LaneCalls::handleSecondaryEvent(const LaneCallEvent& e, bool consultation, CallDirection d,
                                          const std::optional<QString>& number, const std::optional<QString>& name) {
  const QString id = e.call->id();
  switch (e.state) {
    case CallStateEnum::CALL_INITIATION: {
      legs_.trackSecondaryInvite(e.call);
      log_.debug(QStringLiteral("  Secondary call initiation (call_id: %1)").arg(id));
      if (consultation) {
        log_.debug(QStringLiteral("  Consultation dial (outbound) — not treating as incoming call-waiting"));
        return;
      }
      if (d != CallDirection::Incoming && legs_.callState().value().direction != CallDirection::Incoming) return;
      log_.log(QStringLiteral("  Call-waiting incoming — keeping primary call state, notifying UI"));
      // Fields left from a finished transfer must go before a new call waits: with a blind or
      // attended type still set, a later REFER event would be taken for a completed transfer.
      legs_.show(withTransferReset(legs_.callState().value(), {}));
      notifyIncoming(number, name);
      return;
    }
    case CallStateEnum::PROGRESS:
    case CallStateEnum::CONNECTING:
      legs_.trackSecondaryInvite(e.call);
      log_.debug(QStringLiteral("  Secondary call progress (call_id: %1)").arg(id));
      return;
    case CallStateEnum::ACCEPTED:
    case CallStateEnum::CONFIRMED:
      // The legs are updated before the callback, so that its handler already finds this leg
      // answered.
      legs_.secondaryAnswered(id, consultation);
      log_.log(QStringLiteral("  Secondary call connected (call_id: %1)").arg(id));
      if (callbacks_.onSecondaryCallConnected) callbacks_.onSecondaryCallConnected(e.call);
      return;
    case CallStateEnum::ENDED:
    case CallStateEnum::FAILED:
      // Forgotten before the callback, so that a handler asking the legs for a second call does
      // not get the one that just ended.
      legs_.forgetSecondary();
      log_.log(QString::fromUtf8(e.state == CallStateEnum::ENDED ? "  Secondary call ended (call_id: %1)"
                                                          : "  Secondary call failed (call_id: %1)")
              .arg(id));
      if (callbacks_.onSecondaryCallEnded) callbacks_.onSecondaryCallEnded();
      return;
    case CallStateEnum::STREAM:
      // The session call's remote audio must keep playing, so the waiting call's stream neither
      // replaces it nor is merged into it.
      log_.debug(QStringLiteral("  Ignoring media stream for secondary/waiting call"));
      return;
    case CallStateEnum::REFER:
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

// The order matters to the handlers: the player is told to drop the stream first, and onCallEnded
// runs last, when the session legs are already forgotten.
void LaneCalls::forgetSessionCall() {
  legs_.clearRemoteStream();
  if (callbacks_.onRemoteStream) callbacks_.onRemoteStream(nullptr);
  legs_.forgetSessionLegs();
  if (callbacks_.onCallEnded) callbacks_.onCallEnded();
}

void LaneCalls::reportSessionEnd(const AppCallState& ended) {
  // The transfer fields go only after the report: the call manager reads them to keep a consultation or
  // conference leg that outlives the session call.
  legs_.show(ended);
  forgetSessionCall();
  // Read again because the onCallEnded handler may have put another leg on screen. The transfer
  // fields are cleared only if the state still says Ended or Failed; otherwise they belong to the
  // leg that lives on.
  const AppCallState after = legs_.callState().value();
  if (after.status == CallStatus::Ended || after.status == CallStatus::Failed) legs_.show(withTransferReset(after));
}

void LaneCalls::handleSessionEnd(const LaneCallEvent& e, const LaneCallPtr& previous, CallDirection direction) {
  const QString id = e.call->id();
  const bool ended = e.state == CallStateEnum::ENDED;
  const AppCallState s = legs_.callState().value();
  // While the host's leg to the room is pending, the referred legs are expected to end. The
  // current call is cleared, but the merge stays on screen and no session end is reported.
  if (s.pendingPbxConferenceAdminJoin && (!previous || previous->id() == id)) {
    log_.debug(QString::fromUtf8(ended ? "  Referred-leg END during PBX admin join — awaiting admin INVITE (call_id: %1)"
                               : "  Referred-leg FAIL during PBX admin join — awaiting admin INVITE (call_id: %1)")
              .arg(id));
    legs_.clearCurrentCall();
    if (conferenceHostCallId_ == id) {
      // Reset before the callback, so that a handler which dials the room again starts without the
      // old leg's id.
      conferenceHostCallId_.reset();
      log_.log(QStringLiteral("  The host's leg to the room ended before it was confirmed (call_id: %1)").arg(id));
      if (callbacks_.onConferenceHostLegEnded) callbacks_.onConferenceHostLegEnded();
    }
    return;
  }
  // With no previous call the event passes this check and is treated as the end of the session
  // call.
  if (previous && previous->id() != id) {
    log_.debug(QString::fromUtf8(ended ? "  Ignoring ENDED for stale call (active: %1, event: %2)"
                               : "  Ignoring FAILED for stale call (active: %1, event: %2)")
              .arg(previous->id(), id));
    return;
  }
  if (ended) {
    const bool pulled = e.originator == varrow::Originator::remote && e.pulledAway;
    log_.log(pulled ? QStringLiteral("  Call ended (pulled to another device)") : QStringLiteral("  Call ended normally"));
    // Noted before the promotion below, which can leave the method early.
    pull_.noteEnded(id);
    // When a waiting call takes over, the lane still has a session call, so neither an Ended state
    // nor onCallEnded is reported.
    if (promoteCallWaitingIfEligible(id)) return;
    // A call this end gave up on (media recovery, or the stack after ICE failed) is ended by our own BYE
    // with the cause "RTP Timeout": the user is told the call was lost, not that it simply ended.
    const bool lost = e.originator == varrow::Originator::local && e.failureText &&
                      e.failureText->contains(QStringLiteral("RTP Timeout"));
    // Pulled and lost cannot both hold, as one needs the far end as originator and the other our
    // own. The direction is cleared because handle() prefers a shown direction to the one it
    // derives from an event.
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
  // The pull gets the first say on the failure: if it has a message, the reason is Failed whatever
  // the stack's cause would be classified as.
  const std::optional<QString> pullFailure = pull_.failureMessage(id, wasEstablished, e.statusCode);
  const CallEndReason reason = pullFailure ? CallEndReason::Failed : classifyFailureReason(cause, direction);
  AppCallState over;
  if (wasEstablished) {
    log_.log(QStringLiteral("  Established call terminated (treating as ended, cause: %1)").arg(cause));
    // A call that had been answered is never shown as failed. "RTP Timeout" in the cause gives
    // MediaLost, a cause classified as Failed becomes Normal, and other reasons are kept.
    const CallEndReason endReason = cause.contains(QStringLiteral("RTP Timeout")) ? CallEndReason::MediaLost
                                    : reason == CallEndReason::Failed               ? CallEndReason::Normal
                                                                                    : reason;
    over = s.copyWith({.status = CallStatus::Ended,
                       .direction = cleared<CallDirection>(),
                       .isReconnecting = false,
                       .errorMessage = replaceWith(e.failureText),
                       .endReason = endReason});
  } else if (reason == CallEndReason::Failed) {
    log_.log(QStringLiteral("  Call failed before establishing - cause: ") + cause);
    // The pull's own message replaces the stack's cause; without one the stack's text is shown,
    // and if that is missing too the error is cleared.
    over = s.copyWith({.status = CallStatus::Failed,
                       .direction = cleared<CallDirection>(),
                       .errorMessage = replaceWith(pullFailure ? pullFailure : e.failureText),
                       .endReason = CallEndReason::Failed});
  } else {
    log_.log(QStringLiteral("  Call ended before establishing (reason: %1)").arg(toString(reason)));
    const QString message = endReasonMessage(reason);
    // A reason without a message clears the error field rather than setting it to an empty text.
    over = s.copyWith({.status = CallStatus::Ended,
                       .direction = cleared<CallDirection>(),
                       .errorMessage = message.isEmpty() ? cleared<QString>() : replaceWith(message),
                       .endReason = reason});
  }
  reportSessionEnd(over);
}

// Lets the waiting call take the place of the ending one and returns true if it did; the caller
// then reports no end. It refuses during sign-out, when the ending call is not the current one,
// and when the tracked INVITE is not the known second leg.
bool LaneCalls::promoteCallWaitingIfEligible(const QString& endingCallId) {
  if (releasing_ || !legs_.currentCall() || legs_.currentCall()->id() != endingCallId) return false;
  if (!legs_.secondaryInviteCall() || !legs_.secondaryCallId() || legs_.secondaryInviteCall()->id() != *legs_.secondaryCallId()) return false;
  // Held in a local because the promotion changes the legs it was read from.
  const LaneCallPtr waiting = legs_.secondaryInviteCall();
  log_.log(QStringLiteral("  Promoting call-waiting INVITE to primary (prior call released, call_id: %1)").arg(waiting->id()));
  legs_.promoteSecondaryInvite();
  std::optional<QString> number;
  std::optional<QString> name;
  try {
    // Number and name are set one after the other, so a failure while reading the name still
    // leaves the number usable.
    const RemoteIdentitySources sources = waiting->remoteIdentity();
    number = remoteNumberOf(sources.identityUser);
    name = remoteNameOf(sources);
  } catch (const std::exception& failure) {
    log_.warn(QStringLiteral("  Failed to extract remote identity: ") + QString::fromUtf8(failure.what()));
  }
  // The state is carried over from the ended call, so its mute, hold, duration and error have to
  // be overwritten here or the new call would ring with them.
  legs_.show(withTransferReset(legs_.callState().value(), {.status = CallStatus::Ringing,
                                                      .direction = CallDirection::Incoming,
                                                      .remoteNumber = replaceWith(number),
                                                      .remoteName = replaceWith(name),
                                                      .durationSeconds = 0,
                                                      .isMuted = false,
                                                      .isOnHold = false,
                                                      .errorMessage = cleared<QString>(),
                                                      .endReason = CallEndReason::None}));
  // The same call may have been announced before, while it was waiting. Firing the promotion first
  // lets a handler know that the next onIncomingCall concerns the session call.
  if (callbacks_.onCallWaitingPromotedToPrimary) callbacks_.onCallWaitingPromotedToPrimary();
  notifyIncoming(number, name);
  return true;
}

// Serves REFER events of both the session call and the second leg. Blind and attended transfers
// complete at once; a conference does so only while transferring and with no dual REFER awaited.
// In other cases the event is just logged.
void LaneCalls::handleReferState() {
  const AppCallState s = legs_.callState().value();
  log_.log(QStringLiteral("  REFER state received (transfer_type: %1)").arg(toString(s.transferType)));
  const bool bridge = s.transferType == TransferType::Blind || s.transferType == TransferType::Attended ||
                      (s.transferType == TransferType::Conference && s.transferStatus == TransferStatus::Transferring &&
                       !s.awaitingPbxConferenceDualRefer);
  if (!bridge) return;
  legs_.show(s.copyWith({.transferStatus = TransferStatus::Completed}));
  log_.log(QStringLiteral("  %1 transfer/conference bridge completed successfully").arg(toString(s.transferType)));
  // The task is not awaited: a QCoro task starts at once and keeps running after its handle is
  // dropped, so the event does not wait for it. An exception inside it stays in the task and is
  // not seen here.
  if (callbacks_.onTransferAccepted) [[maybe_unused]] auto accepting = callbacks_.onTransferAccepted();
}

void LaneCalls::onReinvite(const varrow::ReInvite& reinvite) {
  const auto flag = [](const std::optional<bool>& v) {
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
  };
  log_.debug(QStringLiteral("  New SIP re-INVITE received (audio=%1, video=%2)").arg(flag(reinvite.hasAudio), flag(reinvite.hasVideo)));
  // Without an accept function there is nothing to wait for, and the remote party is refreshed at
  // once.
  if (!reinvite.callback) {
    applyConnectedLineDisplay();
    return;
  }
  // The accept completes later; the display is refreshed from the session as it then is.
  [](Lifetime::Token alive, LaneCalls* calls,
     std::function<QCoro::Task<bool>(const QVariantMap&)> accept) -> QCoro::Task<> {
    // The token, the pointer and the accept function are parameters and not captures: they are
    // copied into the coroutine, while captures would die with the temporary lambda at the first
    // suspension.
    try {
      const bool accepted = co_await accept(QVariantMap{});
      // The lane may have gone during the wait, so the token is checked before calls is touched,
      // here and in the catch block.
      if (!alive) co_return;
      if (!accepted) calls->log_.debug(QStringLiteral("  re-INVITE accept returned false"));
    } catch (const std::exception& failure) {
      if (!alive) co_return;
      calls->log_.debug(QStringLiteral("  re-INVITE accept failed: ") + QString::fromUtf8(failure.what()));
    }
    // Reached after a refused or failed accept as well, since the far end's identity may have
    // changed either way.
    calls->applyConnectedLineDisplay();
  }(lifetime_.token(), this, reinvite.callback);
}

// Takes over a changed remote party during a call, for example after a transfer at the far end.
// Empty values never erase what is shown: with "201" and "Front desk" on screen, a new "305"
// without a name gives "305" and "Front desk".
void LaneCalls::applyConnectedLineDisplay() {
  const LaneCallPtr shown = legs_.shownCall();
  const AppCallState s = legs_.callState().value();
  if (!shown || shown->isEnded()) return;
  // A ringing or finished call keeps the label its own events gave it.
  if (s.status != CallStatus::Established && s.status != CallStatus::Connecting) return;
  const auto [shownNumber, name] = pull_.remotePartyOf(*shown);
  const QString number = shownNumber.value_or(QString());
  const QString newNumber = number.isEmpty() ? s.remoteNumber.value_or(QString()) : number;
  const std::optional<QString> newName = name && !name->isEmpty() ? name : s.remoteName;
  // Nothing is shown again when number and name are both unchanged.
  if (newNumber == s.remoteNumber.value_or(QString()) && newName == s.remoteName) return;
  legs_.show(s.copyWith({.remoteNumber = std::optional<QString>(newNumber), .remoteName = replaceWith(newName)}));
}

QCoro::Task<> LaneCalls::releaseForLogout(bool laneIsClosing) {
  const Lifetime::Token alive = lifetime_.token();
  // Set before the first call is terminated, because the resulting end events would otherwise
  // promote the waiting call and make it ring.
  releasing_ = true;
  // A waiting call is as much the account's as the shown one: it must not ring on after sign-out.
  std::vector<LaneCallPtr> calls;
  // One call can sit in several of these slots; it is collected once so that it is not terminated
  // twice.
  for (const LaneCallPtr& call : {legs_.secondaryInviteCall(), legs_.activeCallOverride(), legs_.currentCall()})
    if (call && std::find(calls.begin(), calls.end(), call) == calls.end()) calls.push_back(call);
  // Taken before the sessions end: an ended session lets go of its connection.
  std::vector<std::shared_ptr<LaneCallMedia>> media;
  for (const LaneCallPtr& call : calls)
    if (auto m = call->media()) media.push_back(std::move(m));
  for (const LaneCallPtr& call : calls) {
    if (call->isEnded()) continue;
    // Each call has its own try block, so that one which throws does not keep the others from
    // being ended.
    try {
      call->terminate();
    } catch (const std::exception& e) {
      log_.debug(QStringLiteral("  terminate dialog on logout failed: ") + QString::fromUtf8(e.what()));
    }
  }
  try {
    agent_.terminateSessions();
  } catch (const std::exception& e) {
    log_.debug(QStringLiteral("  terminateSessions on logout failed: ") + QString::fromUtf8(e.what()));
  }
  // The slots are read anew on each check, so a call that its end event has already removed counts
  // as settled.
  const auto settled = [this] {
    for (const LaneCallPtr& call : {legs_.currentCall(), legs_.activeCallOverride(), legs_.secondaryInviteCall()})
      if (call && !call->isEnded()) return false;
    return true;
  };
  // At most 40 waits of 50, then the release goes on regardless; if every call has already ended
  // there is no wait at all.
  for (int waited = 0; !settled() && waited < 2000; waited += 50) {
    co_await delay(50);
    // The next check would read legs_, which must not be touched once the lane is gone.
    if (!alive) co_return;
  }
  // A session that refused to end must not keep the microphone open or the media flowing.
  for (const auto& m : media) {
    // An error from one connection is swallowed so that the remaining ones are still closed.
    try {
      m->close();
    } catch (...) {
    }
  }
  // A lane that stays in use may promote waiting calls again. A closing one keeps the flag, so
  // late end events cannot make a call ring.
  if (!laneIsClosing) releasing_ = false;
}

}  // namespace tolvane

#pragma once

// The legs of one lane and the call state shown for them. The lane's call events move them, its recovery
// and the call manager end or reshuffle them, the dialog subscription and the pull read them.

#include "core/observable.h"
#include "platform/rtc/media_stream.h"
#include "services/sip/app_call_state.h"
#include "services/sip/lane_call.h"
#include "services/sip/lane_callbacks.h"

#include <QSet>
#include <QString>

#include <optional>

namespace tolvane {

struct LaneCallLegs {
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
  // The far end's audio of the session call; none before it arrives and after the call.
  rtc::StreamPtr remoteStream;
  LaneCallbacks callbacks;

  // The leg the screens show.
  LaneCallPtr shownCall() const { return activeCallOverride ? activeCallOverride : currentCall; }

  // A call is under way that a new registration or a reconnect would drop.
  bool hasLiveCall() const {
    if ((currentCall && !currentCall->isEnded()) || (activeCallOverride && !activeCallOverride->isEnded())) return true;
    if (secondaryInviteCall && !secondaryInviteCall->isEnded()) return true;
    const AppCallState& state = callState.value();
    // A ring announced before its INVITE has no session yet: the registration its INVITE needs must go on.
    if (state.status == CallStatus::Ringing && state.isIncoming()) return false;
    return state.status == CallStatus::Ringing || state.status == CallStatus::Connecting ||
           state.status == CallStatus::Established;
  }

  // A session of the lane is live, or the shown state says a call is (an announced ring included).
  bool hasLiveCallSession() const {
    const LaneCallPtr shown = shownCall();
    if (shown && !shown->isEnded()) return true;
    if (secondaryInviteCall && !secondaryInviteCall->isEnded()) return true;
    const CallStatus status = callState.value().status;
    return status == CallStatus::Ringing || status == CallStatus::Connecting || status == CallStatus::Established;
  }
};

}  // namespace tolvane

#pragma once

// The legs of one lane and the call state shown for them. The lane owns them; its call events and its
// recovery move them through the operations below, the call manager reshuffles them only through the
// lane's own operations, and the dialog subscription, the pull and the screens read them.

#include "core/observable.h"
#include "platform/rtc/media_stream.h"
#include "services/sip/app_call_state.h"
#include "services/sip/lane_call.h"

#include <QSet>
#include <QString>

#include <optional>

namespace tolvane {

class LaneCallLegs {
 public:
  // The lane's call (placed or received), kept from the session's start until it ends.
  const LaneCallPtr& currentCall() const { return currentCall_; }
  // The pinned call that stands in for it while a transfer or conference reshuffles the legs.
  const LaneCallPtr& activeCallOverride() const { return activeCallOverride_; }
  // The next other call is a consultation dial.
  bool expectingSecondaryCall() const { return expectingSecondaryCall_; }
  // The second leg (a consultation dial, a conference participant or a waiting call); its handle only while
  // it is not yet connected.
  const std::optional<QString>& secondaryCallId() const { return secondaryCallId_; }
  const LaneCallPtr& secondaryInviteCall() const { return secondaryInviteCall_; }
  // Calls whose BYE waits for the transport (or whose end is no end of the session): their events change
  // nothing.
  bool isHangupQueued(const QString& callId) const { return queuedHangupCallIds_.contains(callId); }
  const QSet<QString>& queuedHangupCallIds() const { return queuedHangupCallIds_; }
  const Observable<AppCallState>& callState() const { return callState_; }
  // The far end's audio of the session call; none before it arrives and after the call.
  const rtc::StreamPtr& remoteStream() const { return remoteStream_; }

  // The leg the screens show.
  LaneCallPtr shownCall() const { return activeCallOverride_ ? activeCallOverride_ : currentCall_; }
  // A call is under way that a new registration or a reconnect would drop.
  bool hasLiveCall() const;
  // A session of the lane is live, or the shown state says a call is (an announced ring included).
  bool hasLiveCallSession() const;

  void show(const AppCallState& state) { callState_.set(state); }
  void setCurrentCall(LaneCallPtr call) { currentCall_ = std::move(call); }
  void clearCurrentCall() { currentCall_.reset(); }
  // Sets or, with none, clears the pinned call.
  void pin(LaneCallPtr call) { activeCallOverride_ = std::move(call); }
  void expectSecondaryCall(bool expecting) { expectingSecondaryCall_ = expecting; }
  // The second leg rings or is being dialled.
  void trackSecondaryInvite(const LaneCallPtr& call);
  // The second leg answered: only its id is kept, and a consultation dial is no longer awaited.
  void secondaryAnswered(const QString& callId, bool consultation);
  void forgetSecondary();
  // The waiting call takes the place of the call that ended; no other leg stays.
  void promoteSecondaryInvite();
  // The session call ended, or a hang-up whose BYE waits took it off the screen.
  void forgetSessionLegs();
  void forgetCall(const QString& callId);
  // What a conference merge that failed leaves: both calls (the first held and pinned, the added party as
  // the second leg), the one that is left as the lane's call, or none.
  void keepAfterFailedMerge(const LaneCallPtr& held, const LaneCallPtr& talking);
  void queueHangup(const QString& callId) { queuedHangupCallIds_.insert(callId); }
  void forgetQueuedHangup(const QString& callId) { queuedHangupCallIds_.remove(callId); }
  void setRemoteStream(rtc::StreamPtr stream) { remoteStream_ = std::move(stream); }
  void clearRemoteStream() { remoteStream_.reset(); }

 private:
  LaneCallPtr currentCall_;
  LaneCallPtr activeCallOverride_;
  bool expectingSecondaryCall_ = false;
  std::optional<QString> secondaryCallId_;
  LaneCallPtr secondaryInviteCall_;
  QSet<QString> queuedHangupCallIds_;
  Observable<AppCallState> callState_;
  rtc::StreamPtr remoteStream_;
};

}  // namespace tolvane

#pragma once

// Conferences on the PBX's rooms: the added party is dialled while the first call is held (a second leg of
// the transfers); the merge refers both parties to the room's member number and then joins the room's admin
// number as its host. The conference is complete only once the host's leg to the room is confirmed.
//
// While the host joins, `joinPending_` and the call state's two flags tell the lane and the handlers that the
// referred legs' ends are expected, so none of them takes the shown call down.

#include "models/did_model.h"
#include "services/sip/app_call_state.h"
#include "services/sip/lane_call.h"
#include "services/sip/outcome_waiter.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace tolvane {

class CallBook;
class CallDesk;
class CallTransfers;
class SipService;

class CallConferences : public QObject {
 public:
  CallConferences(SipService& sip, CallBook& book, CallDesk& desk, CallTransfers& transfers);

  QCoro::Task<CallResult> initiate(QString target, std::optional<DidModel> line);
  QCoro::Task<CallResult> merge(QString adminUri, QString memberUri, std::optional<DidModel> line);
  // A free room for the merge, given back when the merge fails.
  QCoro::Task<CallResult> mergeIntoRoom(std::optional<DidModel> line);
  QCoro::Task<CallResult> cancel();

  // A merge waits for readiness, REFER answers and the room INVITE; a second one is refused meanwhile.
  bool mergeInProgress() const { return mergeInProgress_; }
  // The host's room leg is dialled and not yet confirmed.
  bool joinPending() const { return joinPending_; }
  // The parties of a merge are kept for the conference's headings until the host's leg is confirmed.
  bool snapshotKept() const { return pendingSnapshot_.has_value(); }

  // A call was confirmed (the lane's session call): the host's room leg completes the merge.
  void onCallConfirmed(const LaneCallPtr& call);
  // The host's room leg ended while the merge waited for its confirmation: true when that was so.
  bool adminJoinFailed();
  // A second leg ended: true when the end was the conference's (expected while the host joins, or a
  // participant who left a completed conference).
  bool onSecondLegEnded();
  // The host's room goes back to the pool when its call is over.
  void releaseConferenceRoom();
  void clearPendingConferenceJoin();
  // In a room conference, the leg a hang-up ends: the host's room leg, or none when it is not known; no
  // answer outside a room conference.
  std::optional<LaneCallPtr> hostLegForHangup() const;
  // A live room conference whose host's leg is not known: only ending every session of the agent ends it.
  bool shouldForceConferenceSessionTeardown() const;

 private:
  QStringList conferenceReferHeaders(const std::optional<DidModel>& line) const;
  // Sends the REFER and waits for its answer; throws when it is not sent or not taken.
  QCoro::Task<> referSessionAndWait(LaneCallPtr call, QString referTo, QString label, std::optional<DidModel> line);
  QCoro::Task<bool> waitUntilLegReferReady(LaneCallPtr call, QString label);
  void ensurePrimaryCallPinned();
  bool callMatchesPbxConferenceAdmin(const LaneCallPtr& call, const QString& room) const;
  QString outboundInviteTargetDigits(const LaneCallPtr& call) const;
  void maybePinPbxConferenceAdminLeg(const LaneCallPtr& call);
  void applyPendingConferenceJoinUiIfAny();
  void abandonUnconfirmedAdminLeg(const QString& room);
  // After a merge that failed: the parties' calls that are still up go back to the user, the first held and
  // the added party on the line; with one left it is the call; with none the session ends.
  void keepLegsAfterFailedMerge(const LaneCallPtr& first, const LaneCallPtr& added, const AppCallState& before);
  void conferenceParticipantLeft();
  void setCallState(const AppCallState& state);

  SipService& sip_;
  CallBook& book_;
  CallDesk& desk_;
  CallTransfers& transfers_;
  bool joinPending_ = false;
  bool mergeInProgress_ = false;
  // The parties and room of a merge, kept from its first REFER until the host's room leg is confirmed.
  struct PendingSnapshot {
    std::optional<QString> primaryNumber, primaryName, secondaryNumber, secondaryName;
    QString adminRoom;
  };
  std::optional<PendingSnapshot> pendingSnapshot_;
  // The running merge's wait for the host's room leg to be confirmed.
  std::optional<OutcomeWaiter> adminJoin_;
};

}  // namespace tolvane

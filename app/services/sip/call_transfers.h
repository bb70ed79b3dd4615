#pragma once

// Transfers: blind, attended (hold, consult, REFER with Replaces, or cancel), the second leg's answer and end,
// and taking the local legs down once the far end took the call over. The conferences build on its second
// leg and its REFER.
//
// A REFER's own answer decides whether a transfer went out: one that cannot be sent or that the far end
// refuses leaves the call up and shown as it was. Only a REFER the far end took starts the safety delay, for
// a far end that never reports the new call's outcome.

#include "core/clock.h"
#include "models/did_model.h"
#include "services/sip/app_call_state.h"
#include "services/sip/call_enums.h"
#include "services/sip/lane_call.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace tolvane {

class CallBook;
class CallDesk;
class SipService;

class CallTransfers : public QObject {
 public:
  CallTransfers(SipService& sip, CallBook& book, CallDesk& desk);

  // Why the transfer or conference sheet may not dial the target; none when it may.
  std::optional<QString> dialBlockReason(const QString& target, TransferAction action,
                                         const std::optional<DidModel>& line) const;
  // Why the prepared target cannot be transferred to or added; none when it can.
  std::optional<QString> targetRefusal(const QString& prepared, TransferAction action,
                                       const std::optional<DidModel>& line) const;
  // A REFER of the call to the target; the call goes once the far end took it.
  QCoro::Task<CallResult> blind(QString target, std::optional<DidModel> line);
  // The call held and the target dialled as a second leg, to talk before the transfer.
  QCoro::Task<CallResult> consult(QString target, std::optional<DidModel> line);
  // The held caller referred to the consulted party, replacing the second leg's dialog.
  QCoro::Task<CallResult> complete();
  // The second leg (answered or still ringing) ends and the held call comes back.
  QCoro::Task<CallResult> cancel();
  bool bridgeTimerRunning() const { return referBridgeSafetyTimer_.isActive(); }

  enum class ReferAnswer { Accepted, NotSent, Rejected };
  // Sends the REFER and waits for its answer; the far end's final report of a transfer's REFER ends or
  // restores its legs.
  QCoro::Task<ReferAnswer> referAndWait(LaneCallPtr call, QString target, QStringList headers,
                                        std::optional<LaneDialogIds> replaces);
  // A new transfer or merge: no bridge of an earlier one stays pending.
  void dropPendingBridge();
  // Ends both bridged legs at once (a hang-up, or no report in time).
  QCoro::Task<> forceTerminatePendingBridge();
  // The far end reports the transfer's new call answered: the bridged legs go, the second first.
  QCoro::Task<> onTransferAccepted();

  // The first call held and pinned while a second leg is dialled; undone when that dial fails.
  void holdPrimaryForSecondLeg(const LaneCallPtr& call, TransferType type, const QString& target);
  void returnToPrimaryAfterFailedDial(const AppCallState& before);
  // The second leg answered or ended (the lane's events).
  void onSecondLegAnswered(LaneCallPtr call);
  void onSecondLegEnded();
  // Makes the leg the shown established call, its remote party shown and its duration counting on.
  void continueOnLeg(const LaneCallPtr& leg);
  // The first leg of an attended transfer or a conference set-up ended while the second leg is still up.
  bool secondLegSurvivesPrimary() const;
  void continueOnSurvivingLeg();

 private:
  // The common start and target checks of a transfer: the failure to return, or none.
  std::optional<CallResult> transferRefusal(const char* name, const QString& target, const QString& prepared,
                                            TransferAction action, const std::optional<DidModel>& line) const;
  bool isTransferTargetSameAsCurrentRemote(const QString& target, const LaneCallPtr& call) const;
  void onReferOutcome(const LaneCallPtr& call, ReferProgress progress);
  void scheduleReferBridgeFallback();
  QStringList transferReferHeaders(const std::optional<DidModel>& line) const;
  void setCallState(const AppCallState& state);

  SipService& sip_;
  CallBook& book_;
  CallDesk& desk_;
  ClockTimer referBridgeSafetyTimer_;
  // The line the consultation was dialled from, named again by its REFER.
  std::optional<DidModel> transferDid_;
  // The shown state before a REFER went out, put back when it fails.
  std::optional<AppCallState> stateBeforeRefer_;
};

}  // namespace tolvane

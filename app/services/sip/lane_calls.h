#pragma once

// A lane's call events: which leg an event concerns, how the shown call state moves, which slots fire; the
// far end's re-INVITEs and connected-line changes; the release of the account's calls at sign-out.

#include "core/async.h"
#include "models/user_model.h"
#include "services/sip/lane_agent.h"
#include "services/sip/lane_call_event.h"
#include "services/sip/lane_call_legs.h"
#include "services/sip/lane_callbacks.h"
#include "services/sip/lane_log.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tolvane {

class LaneCallPull;

class LaneCalls {
 public:
  LaneCalls(LaneCallLegs& legs, const LaneCallbacks& callbacks, LaneAgent& agent, const UserModel& user,
            LaneCallPull& pull, const LaneLog& log, const Lifetime& lifetime);

  // One call event. Runs to the end before the next event; the slots run inside it.
  void handle(const LaneCallEvent& event);
  // Writes the ended state, reports it, then drops the transfer fields unless the report revived the call.
  void reportSessionEnd(const AppCallState& ended);
  void onReinvite(const varrow::ReInvite& reinvite);
  // Shows the far end that the session now names (after a re-INVITE or a connected-line change).
  void applyConnectedLineDisplay();
  // Ends every call of the lane and waits a little for the sessions to go; their media is closed either way.
  QCoro::Task<> releaseForLogout(bool laneIsClosing);
  bool isReleasing() const { return releasing_; }
  // Set while the account's calls are released: no waiting call is promoted meanwhile.
  void setReleasing(bool releasing) { releasing_ = releasing; }

 private:
  void handleSecondaryEvent(const LaneCallEvent& event, bool consultation, CallDirection direction,
                            const std::optional<QString>& remoteNumber, const std::optional<QString>& remoteName);
  void handleSessionEnd(const LaneCallEvent& event, const LaneCallPtr& previous, CallDirection direction);
  bool promoteCallWaitingIfEligible(const QString& endingCallId);
  void handleReferState();
  void forgetSessionCall();
  void notifyIncoming(const std::optional<QString>& number, const std::optional<QString>& name);

  LaneCallLegs& legs_;
  const LaneCallbacks& callbacks_;
  LaneAgent& agent_;
  const UserModel& user_;
  LaneCallPull& pull_;
  const LaneLog& log_;
  const Lifetime& lifetime_;
  // The host's leg to a conference room, from its INVITE while the merge waits for it.
  std::optional<QString> conferenceHostCallId_;
  bool releasing_ = false;
};

}  // namespace tolvane

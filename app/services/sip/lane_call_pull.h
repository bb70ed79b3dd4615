#pragma once

// Taking over a call of another device of the account: the INVITE with Replaces to our own address, the
// label the call that carries it shows while the PBX names ourselves as its far end, and what a pull that
// fails before its answer says.

#include "core/observable.h"
#include "services/sip/dialog_info.h"
#include "services/sip/lane_agent.h"
#include "services/sip/lane_call_legs.h"
#include "services/sip/lane_log.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace tolvane {

class LaneRegistration;

class LaneCallPull {
 public:
  LaneCallPull(const LaneCallLegs& legs, LaneAgent& agent, const LaneRegistration& registration,
               Observable<QList<RemoteDeviceCall>>& pullableCalls, Observable<bool>& isPulling,
               Observable<std::optional<QString>>& pullingCallId, const LaneLog& log);

  // False when refused here (no call id or a malformed one, no address, a pull or a call under way) or when
  // the stack sends nothing.
  bool pull(const QString& callId, const QVariantMap& mediaConstraints);

  // The pull's own steps inside the call events: its INVITE started, answered, ended after its answer.
  void noteInitiated(const QString& callId);
  void noteEstablished(const QString& callId);
  void noteEnded(const QString& callId);
  // The text a pull that failed before its answer shows; none when the call carries no pull.
  std::optional<QString> failureMessage(const QString& callId, bool wasEstablished, std::optional<int> statusCode);

  std::optional<QString> pulledDisplay(const LaneCall& call) const;
  // The far end's number and name of a call as shown: the pulled call's label while the PBX names ourselves.
  std::pair<std::optional<QString>, std::optional<QString>> remotePartyOf(const LaneCall& call) const;

 private:
  void clear();

  const LaneCallLegs& legs_;
  LaneAgent& agent_;
  const LaneRegistration& registration_;
  Observable<QList<RemoteDeviceCall>>& pullableCalls_;
  Observable<bool>& isPulling_;
  Observable<std::optional<QString>>& pullingCallId_;
  const LaneLog& log_;
  std::optional<QString> pendingLabel_;
  std::optional<QString> requestedCallId_;
  std::optional<QString> pulledCallId_;
  std::optional<QString> pulledCallLabel_;
};

}  // namespace tolvane

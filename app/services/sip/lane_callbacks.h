#pragma once

// The eleven callback slots a lane fires as its calls move; SipService fills them with forwarding handlers.
// The stack's call type arrives with the call sessions; until then the slots that carry a call carry none.

#include "platform/rtc/media_stream.h"
#include "services/sip/lane_call.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

struct IncomingCallInfo {
  qint64 accountUserId = -1;
  QString accountName;
  QString accountEmail;
  QString callerNumber;
  QString callerName;
};

struct LaneCallbacks {
  std::function<void(std::optional<int> statusCode)> onOutgoingCallProgress;
  std::function<void(const IncomingCallInfo& call)> onIncomingCall;
  std::function<void()> onCallWaitingPromotedToPrimary;
  std::function<void()> onCallEstablished;
  std::function<void()> onCallConfirmed;
  std::function<void()> onCallEnded;
  // The answered second leg.
  std::function<void(LaneCallPtr call)> onSecondaryCallConnected;
  std::function<void()> onSecondaryCallEnded;
  std::function<QCoro::Task<>()> onTransferAccepted;
  // The host's leg to a conference room ended before it was confirmed; the merge's legs are still the lane's.
  std::function<void()> onConferenceHostLegEnded;
  // The remote audio of the session call arrived (a stream) or went with the call (none).
  std::function<void(rtc::StreamPtr stream)> onRemoteStream;
};

}  // namespace tolvane

#pragma once

// One change of a SIP call as the lane reads it, taken from the stack's notice (`laneCallEventOf` in the
// agent adapter) or scripted by the engine's tests.

#include "services/sip/lane_call.h"
#include "varrow/varrow_helper/call.h"

#include <optional>

namespace tolvane {

struct LaneCallEvent {
  varrow::CallStateEnum state = varrow::CallStateEnum::NONE;
  LaneCallPtr call;
  std::optional<varrow::Originator> originator;
  // The response or failure's status code (PROGRESS, FAILED, ENDED).
  std::optional<int> statusCode;
  // "Code: [486], Cause: Busy, Reason: Busy Here"; none when the notice carries no cause.
  std::optional<QString> failureText;
  // The far end's BYE said the call moved to another device of the account.
  bool pulledAway = false;
  bool hasStream = false;
  // STREAM: the stream itself.
  rtc::StreamPtr stream;
};

}  // namespace tolvane

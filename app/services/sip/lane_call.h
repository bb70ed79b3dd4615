#pragma once

// One SIP call leg as the call manager holds it: a handle, not the call itself (the lane's user agent owns
// the session). In the program it wraps a stack session (`VarrowLaneCall`); the engine's tests script one.

#include <QString>

#include <memory>
#include <optional>

namespace tolvane {

class LaneCall {
 public:
  virtual ~LaneCall() = default;
  virtual QString id() const = 0;
  // The session is over (ended, failed or cancelled): terminating it again would only throw.
  virtual bool isEnded() const = 0;
  // Cancels, rejects (with `statusCode`, e.g. 603) or ends the leg as its state requires; may throw.
  virtual void terminate(std::optional<int> statusCode = std::nullopt) = 0;
};

using LaneCallPtr = std::shared_ptr<LaneCall>;

}  // namespace tolvane

#pragma once

// What every part of a session reaches of it, whatever else its own Host asks for. Each part's Host derives
// from this one (virtually, so the session implements it once for all its parts).

#include "varrow/rtc_session/session_types.h"

#include <memory>

namespace varrow {

class RTCSession;

class SessionPartHost {
 public:
  // A part's coroutine holds the session while it runs; its timers and handlers hold it weakly and touch the
  // part only while that still locks (the session owns its parts).
  virtual std::shared_ptr<RTCSession> session() = 0;
  virtual std::weak_ptr<RTCSession> weakSession() = 0;
  virtual RtcSessionState sessionState() const = 0;

 protected:
  ~SessionPartHost() = default;
};

}  // namespace varrow

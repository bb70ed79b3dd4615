#pragma once

// The requests the far end sends inside one call: each goes to the part that owns its method, when the
// call's state takes it (403 "Wrong Status" otherwise, 501 for a method the session does not know). While
// a BYE waits for the ACK, the ending part routes them its own way.

#include "varrow/core/enums.h"
#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"

#include <functional>
#include <memory>
#include <optional>

namespace varrow {

class AckWait;
class CallTransfer;
class DtmfRelay;
class EventManager;
class IncomingRequest;
class RemoteOffers;
class SessionEnding;

class SessionRequests {
 public:
  using Handler = std::function<void(const std::shared_ptr<IncomingRequest>&)>;

  // What the routing needs of its session: the parts that take the requests, and the session's listeners
  // for an INVITE with Replaces.
  class Host : public virtual SessionPartHost {
   public:
    virtual std::optional<Direction> sessionDirection() const = 0;
    virtual SessionEnding& ending() = 0;
    virtual AckWait& ackWait() = 0;
    virtual RemoteOffers& remoteOffers() = 0;
    virtual DtmfRelay& dtmfRelay() = 0;
    virtual CallTransfer& callTransfer() = 0;
    virtual EventManager& sessionEvents() = 0;

   protected:
    ~Host() = default;
  };

  explicit SessionRequests(Host& host);
  SessionRequests(const SessionRequests&) = delete;
  SessionRequests& operator=(const SessionRequests&) = delete;

  // Hands the request to the current handler (the routing below unless another took its place).
  void receive(const std::shared_ptr<IncomingRequest>& request);
  // What the session does with every request received inside it from now on.
  void route(Handler handler) { _handler = std::move(handler); }

 private:
  void dispatch(const std::shared_ptr<IncomingRequest>& request);
  void receiveReplaces(const std::shared_ptr<IncomingRequest>& request);

  Host& _host;
  Handler _handler;
};

}  // namespace varrow

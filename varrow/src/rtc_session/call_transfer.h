#pragma once

// Transfers inside one call. Outgoing: `refer` sends a REFER and returns the subscriber that reports its
// outcome and the far end's NOTIFY progress. Incoming: a REFER is taken only when it points at an address in
// this account's own SIP domain (the service's own transfers); the new call's progress goes back to the far
// end in NOTIFY requests. Anything else is refused before anything is dialled: a REFER may otherwise make
// this client call anywhere with the user's credentials.

#include "varrow/core/enums.h"
#include "varrow/dialog/dialog.h"
#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace varrow {

class IncomingRequest;
class OutgoingRequest;
class ReferSubscriber;
class RTCSession;
class UA;

class CallTransfer {
 public:
  // What the transfers need of their session (the subscribers and the EventCallRefer carry it; the notifiers
  // hold it weakly).
  class Host : public virtual SessionPartHost {
   public:
    virtual bool hasDialog() const = 0;
    virtual bool requestsOpen() const = 0;
    virtual std::shared_ptr<OutgoingRequest> sendInDialog(SipMethod method, DialogRequestOptions options) = 0;
    virtual void emitEvent(const EventType& event) = 0;
    virtual UA& userAgent() const = 0;

   protected:
    ~Host() = default;
  };

  explicit CallTransfer(Host& host) : _host(host) {}

  // The session's `refer`.
  std::shared_ptr<ReferSubscriber> refer(const std::string& target, ReferOptions options);
  void receiveRefer(const std::shared_ptr<IncomingRequest>& request);
  void receiveNotify(const std::shared_ptr<IncomingRequest>& request);
  // The call closed: its subscribers hear nothing more.
  void clear() { _subscribers.clear(); }

 private:
  Host& _host;
  std::map<std::int64_t, std::shared_ptr<ReferSubscriber>> _subscribers;
};

}  // namespace varrow

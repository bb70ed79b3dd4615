#pragma once

// One REFER this end sent inside a call: its own outcome (EventReferRequestSucceeded / Failed) and then the
// progress the far end reports in NOTIFY requests of the implicit "refer" subscription (EventReferTrying,
// Progress, Accepted, Failed).

#include "varrow/event_manager/event_manager.h"

#include <cstdint>
#include <memory>

namespace varrow {

class IncomingRequest;
class RTCSession;
class URI;
struct ReferOptions;

class ReferSubscriber final : public EventManager, public std::enable_shared_from_this<ReferSubscriber> {
 public:
  explicit ReferSubscriber(RTCSession& session) : _session(session) {}

  // The CSeq number of the REFER as first sent; the subscription's id.
  std::int64_t id() const { return _id; }
  void sendRefer(const URI& target, const ReferOptions& options);
  void receiveNotify(const std::shared_ptr<IncomingRequest>& request);

 private:
  void _requestSucceeded();
  void _requestFailed(const QString& cause);

  RTCSession& _session;
  std::int64_t _id = 0;
};

}  // namespace varrow

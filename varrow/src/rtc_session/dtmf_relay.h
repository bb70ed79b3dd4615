#pragma once

// Keypad tones of one call as SIP INFO ("application/dtmf-relay"), one request per tone, queued so that
// tones never overlap, also across calls of `send`; and INFO requests from the far end: a DTMF relay becomes
// EventNewDTMF, any other body EventNewInfo.

#include "varrow/core/enums.h"
#include "varrow/dialog/dialog.h"
#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <string>

namespace varrow {

class IncomingRequest;
class OutgoingRequest;
class RTCSession;

class DtmfRelay {
 public:
  // What the relay needs of its session (held by the queue while it runs, and carried by the failure events).
  class Host : public virtual SessionPartHost {
   public:
    virtual bool requestsOpen() const = 0;
    virtual std::shared_ptr<OutgoingRequest> sendInDialog(SipMethod method, DialogRequestOptions options) = 0;
    // The session's loss rules; `outcome` hears a loss that kept the call.
    virtual void requestLost(RequestLoss loss, std::shared_ptr<EventManager> outcome) = 0;
    virtual void emitEvent(const EventType& event) = 0;

   protected:
    ~Host() = default;
  };

  explicit DtmfRelay(Host& host) : _host(host) {}

  // Checks and queues the tones (the session's `sendDTMF`); returns the options in effect.
  DtmfOptions send(const std::string& tones, DtmfOptions options);
  void receiveInfo(const std::shared_ptr<IncomingRequest>& request);

 private:
  struct Step {
    char tone = 0;
    DtmfOptions options;
    int sendInterval = 0;
  };
  QCoro::Task<void> _runQueue();
  void _sendInfo(char tone, const DtmfOptions& options);
  void _newDTMF(const std::shared_ptr<IncomingRequest>& request, std::optional<char> tone, std::optional<int> duration);
  void _newInfo(const std::shared_ptr<IncomingRequest>& request);

  Host& _host;
  std::deque<Step> _queue;
  bool _running = false;
};

}  // namespace varrow

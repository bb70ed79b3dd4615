#pragma once

// The session timer of one call (RFC 4028): every 2xx of an offer exchange sets the interval and who
// refreshes. The refresher sends a refresh at half the interval; the other end ends the call when no refresh
// came for the interval and a tenth, unless its own transport is down then, in which case it waits another
// round.

#include "varrow/core/clock.h"
#include "varrow/core/enums.h"
#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"
#include "varrow/utils/sip_method.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varrow {

class IncomingMessage;
class IncomingRequest;
class IncomingResponse;
class RTCSession;

class SessionTimer {
 public:
  static constexpr std::int64_t kDefaultExpires = 90;

  // What the timer needs of its session (held weakly by the timer's own clock callback).
  class Host : public virtual SessionPartHost {
   public:
    virtual bool sessionTerminated() const = 0;
    virtual bool transportConnected() const = 0;
    // A refresh: an UPDATE or a re-INVITE without caller options.
    virtual void sendRefresh(SipMethod method) = 0;
    virtual void endSession(TerminateOptions options) = 0;

   protected:
    ~Host() = default;
  };

  SessionTimer(Host& host, SipMethod refreshMethod) : _host(host), _refreshMethod(refreshMethod) {}
  ~SessionTimer();

  // The interval this end asks for (seconds); a missing value keeps the one set, one under a minute the default.
  void setRequestedExpires(const std::optional<std::int64_t>& value);
  std::int64_t requestedExpires() const { return _requestedExpires; }
  // The interval in force and whether this end refreshes; 0 before negotiation.
  std::int64_t negotiatedExpires() const { return _negotiatedExpires; }
  bool isRefresher() const { return _isRefresher; }

  // A 2xx to our offer sets the interval (we are the UAC of that exchange).
  void negotiateFromResponse(const IncomingResponse& response);
  // Our 2xx to the far end's request: the interval goes back out in `extraHeaders`.
  void negotiateForRequest(const IncomingRequest& request, std::vector<std::string>& extraHeaders);
  // The Session-Expires line an in-dialog offer of ours carries, once the timer runs.
  std::optional<std::string> sessionExpiresLine() const;
  void stop();

 private:
  // Takes the interval `message` asks for (or ours, when it asks for less than the minimum) and returns the
  // refresher it names, `ownRole` when it names none.
  std::string _takeInterval(const IncomingMessage& message, const char* ownRole);
  void _run();
  void _onTimer(std::int64_t expires);
  void _arm(std::int64_t expires, qint64 delayMs);

  Host& _host;
  const SipMethod _refreshMethod;
  std::int64_t _requestedExpires = kDefaultExpires;
  std::int64_t _negotiatedExpires = 0;
  bool _isRunning = false;
  bool _isRefresher = false;
  TimerId _refreshTimer = 0;
};

}  // namespace varrow

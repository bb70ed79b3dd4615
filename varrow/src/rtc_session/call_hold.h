#pragma once

// Hold of one call, both ways. From this end: the flag changes and the listeners hear of it before the
// re-INVITE leaves, and the offer carries the held directions. The far end's answer decides whether the
// change stands: a refusal keeps the call and puts the flag back, so what the caller is told is what the
// media does; a 2xx whose answer cannot be used puts the flag back too and offers that state again, since the
// far end took the offer; a request that got no answer keeps the call in its new state. From the far end: the
// audio directions of its offers.

#include "varrow/core/enums.h"
#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>

namespace varrow {

class RTCSession;

class CallHold {
 public:
  using Callback = std::function<void(bool succeeded)>;

  // What hold needs of its session (carried by the hold events and held by the re-offer; the outcome handlers
  // hold it weakly).
  class Host : public virtual SessionPartHost {
   public:
    virtual bool sessionTerminated() const = 0;
    virtual bool requestsOpen() const = 0;
    virtual bool readyForOffer() const = 0;
    virtual void reinvite(ReinviteOptions options) = 0;
    // Drops this end's offer that the far end did not take, so the next exchange starts from stable.
    virtual QCoro::Task<void> rollbackLocalOffer() = 0;
    // The local tracks follow hold and mute.
    virtual void applyMediaStatus() = 0;
    virtual void emitEvent(const EventType& event) = 0;

   protected:
    ~Host() = default;
  };

  explicit CallHold(Host& host) : _host(host) {}

  HoldState state() const { return {_local, _remote}; }
  bool localHold() const { return _local; }
  bool held() const { return _local || _remote; }
  // The session's `hold` and `unhold`.
  bool change(bool hold, Callback done);
  // The far end's offer asks for hold (or no longer does).
  void applyRemote(bool hold);
  // `sdp` with the directions of the hold state this end is in.
  std::string mangleOffer(const std::string& sdp) const;

 private:
  void _setLocal(bool held);
  void _onhold(Originator originator);
  void _onunhold();
  // Offers the hold state this end is in again after the far end took an offer whose answer was unusable.
  QCoro::Task<void> _reoffer();

  Host& _host;
  bool _local = false;
  bool _remote = false;
};

}  // namespace varrow

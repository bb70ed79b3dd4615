#pragma once

// The offer/answer state of one call on its peer connection: local descriptions that wait for ICE
// candidates, remote descriptions, the last SDP each way, and the rollback of this end's own offer.
//
// The candidate wait: the local description is taken when gathering completes, or 500 ms (the stack's clock)
// after the first candidate, whichever comes first; it then carries the candidates gathered so far. Closing
// the session ends a wait still running with an error, so a call that ends mid-step leaves nothing waiting.

#include "varrow/core/clock.h"
#include "varrow/rtc_session/session_part_host.h"
#include "varrow/rtc_session/session_types.h"

#include "platform/rtc/rtc_types.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>

namespace tolvane::rtc {
class PeerConnection;
}

namespace varrow {

class RTCSession;

class SessionDescriptions {
 public:
  // What the descriptions need of their session (held by every step while it runs; the connection's handlers
  // hold it weakly).
  class Host : public virtual SessionPartHost {
   public:
    // Null once the session closed.
    virtual tolvane::rtc::PeerConnection* peerConnection() const = 0;
    virtual bool sessionClosed() const = 0;
    virtual bool sessionTerminated() const = 0;
    virtual void emitEvent(const EventType& event) = 0;

   protected:
    ~Host() = default;
  };

  // The candidate wait after the first candidate; how long, and how often, a received offer looks for this
  // end's own pending offer to have settled.
  static constexpr qint64 kCandidateWaitMs = 500;
  static constexpr qint64 kStableWaitMs = 2000;
  static constexpr qint64 kStablePollMs = 20;

  explicit SessionDescriptions(Host& host) : _host(host) {}

  // Makes an offer or an answer, sets it and waits for candidates; the description then as the connection
  // holds it. Throws when the connection refused a step or the session closed meanwhile.
  QCoro::Task<tolvane::rtc::SessionDescription> createLocal(tolvane::rtc::SdpType type,
                                                            std::optional<QVariantMap> constraints);
  QCoro::Task<void> setRemote(tolvane::rtc::SdpType type, QString sdp);
  // Waits until this end's own pending offer is rolled back and the connection is stable again (throws when
  // it does not settle in time).
  QCoro::Task<void> ensureStableForOffer();
  // Drops this end's offer that the far end did not take, so the next exchange starts from stable.
  QCoro::Task<void> rollbackLocalOffer();
  // Ends a candidate wait still running: the session closed under it.
  void abortWait();

  // No local description is being made.
  bool ready() const { return _ready; }
  // The last local description set, and the far end's last offer applied.
  const std::optional<std::string>& localSdp() const { return _localSdp; }
  void setLocalSdp(std::optional<std::string> sdp) { _localSdp = std::move(sdp); }
  const std::optional<std::string>& remoteOfferSdp() const { return _remoteOfferSdp; }
  void setRemoteOfferSdp(std::string sdp) { _remoteOfferSdp = std::move(sdp); }

 private:
  struct GatheringWait;
  void _gatheringReady(const std::shared_ptr<GatheringWait>& wait);
  void _emitSdp();

  Host& _host;
  bool _ready = true;
  std::optional<tolvane::rtc::IceGatheringState> _iceGatheringState;
  // The candidate wait of the local description being made, so closing the session can end it.
  std::shared_ptr<GatheringWait> _gatheringWait;
  std::optional<std::string> _localSdp;
  std::optional<std::string> _remoteOfferSdp;
};

}  // namespace varrow

#pragma once

// A peer connection in the shape of the browser's RTCPeerConnection, on GStreamer webrtcbin.
//
// The signalling state machine (offers, answers, rollback, directions) is ours; webrtcbin only ever runs
// one offer/answer exchange per transport (MediaSession). Later exchanges that keep the transport (hold,
// resume, session refreshes, the answer that follows early media) are written and read here and applied
// as gates on the media branches; an ICE restart, in either direction, builds a new transport beside the
// old one and replaces it once the new exchange completes, so media keeps flowing until then.
//
// This object is that state machine and the descriptions it writes; what was agreed (session_record.h), the
// states it reports (connection_states.h), the transceivers (rtp_transceiver.h) and the transports
// (peer_transports.h) keep their own state, and the exchange tells them what it decided.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "platform/rtc/connection_states.h"
#include "platform/rtc/deferred.h"
#include "platform/rtc/media_stream.h"
#include "platform/rtc/peer_transports.h"
#include "platform/rtc/pending_operations.h"
#include "platform/rtc/rtc_types.h"
#include "platform/rtc/rtp_transceiver.h"
#include "platform/rtc/sdp.h"
#include "platform/rtc/session_record.h"

namespace tolvane::rtc {

class MediaSession;

class PeerConnection : public QObject {
  Q_OBJECT
 public:
  explicit PeerConnection(Configuration config, QObject* parent = nullptr);
  ~PeerConnection() override;

  const Configuration& configuration() const { return config_; }

  std::shared_ptr<RtpSender> addTrack(const TrackPtr& track, const StreamPtr& stream = nullptr);
  TransceiverPtr addTransceiver(const QString& kind, Direction direction);
  QList<TransceiverPtr> getTransceivers() const { return transceivers_.all(); }
  QList<std::shared_ptr<RtpSender>> getSenders() const;
  QList<std::shared_ptr<RtpReceiver>> getReceivers() const;

  QCoro::Task<SessionDescription> createOffer(OfferOptions options = {});
  QCoro::Task<SessionDescription> createAnswer();
  QCoro::Task<void> setLocalDescription(SessionDescription description);
  QCoro::Task<void> setRemoteDescription(SessionDescription description);
  // Trickle mode: a remote candidate ("candidate:..." text) for the section with index `section`.
  void addIceCandidate(const QString& candidate, int section);
  // Makes the next offer an ICE restart (new credentials, new transport).
  void restartIce() { restartRequested_ = true; }

  // The description in use: the pending one while an exchange runs, else the current one; a local
  // description carries the candidates gathered so far.
  std::optional<SessionDescription> localDescription() const;
  std::optional<SessionDescription> remoteDescription() const;
  std::optional<SessionDescription> currentLocalDescription() const;
  std::optional<SessionDescription> currentRemoteDescription() const;

  SignalingState signalingState() const { return states_.signaling(); }
  IceGatheringState iceGatheringState() const { return states_.gathering(); }
  IceConnectionState iceConnectionState() const { return states_.ice(); }
  PeerConnectionState connectionState() const { return states_.connection(); }

  QCoro::Task<StatsReports> getStats();
  // The microphone's level as `getStats` reports it ("media-source" audioLevel), read at once from the
  // transport in use: cheap enough for a meter to read whenever it draws. None without a transport or a
  // local audio track.
  std::optional<double> microphoneLevel() const;
  void close();

  // A data channel this end opens; it is negotiated with the next offer. A connection that carries data
  // channels renegotiates on a new transport every time (webrtcbin keeps its application section to one
  // exchange as well), and the channels are opened again on each.
  void createDataChannel(const DataChannelInit& init);
  // False when the channel is not open on the transport in use.
  bool sendData(const QString& label, const QByteArray& bytes);

 Q_SIGNALS:
  // `candidate` empty: gathering of this transport is complete.
  void iceCandidate(const QString& candidate, const QString& sdpMid, int sdpMLineIndex);
  void signalingStateChanged(SignalingState state);
  void iceGatheringStateChanged(IceGatheringState state);
  void iceConnectionStateChanged(IceConnectionState state);
  void connectionStateChanged(PeerConnectionState state);
  void track(const TrackPtr& track, const StreamPtr& stream, const TransceiverPtr& transceiver);
  // A data channel opened, by this end or the far end, on any of the connection's transports.
  void dataChannelOpened(const QString& label);
  void dataReceived(const QString& label, const QByteArray& bytes);

 private:
  using Transport = PeerTransports::Transport;
  // What the exchange under way does to the transports. `Renegotiation`: a remote offer that keeps the ICE
  // credentials of a connection with data channels but adds sections or puts new streams into them (a
  // media server changing what it forwards) is handed to the transport's engine itself, which alone can
  // take media on sections it has not negotiated.
  enum class Exchange { None, NewTransport, SameTransport, Renegotiation };

  void checkOpen() const;
  enum class Side { Local, Remote };
  // Hands a description to a transport's engine; the returned awaitable settles when the engine has it.
  Deferred<QString> describeSession(MediaSession& session, Side side, SdpType type, const sdp::Message& msg);
  static void announceSendCodecs(MediaSession& session, const sdp::Message& answer);
  void promotePending();
  void applyMedia();
  void announceTracks(const sdp::Message& remote);
  const Transport* transportOfLocal() const;
  void refreshTransportStates();
  void sourceChanged(RtpSender* sender);

  Configuration config_;
  Transceivers transceivers_;
  QList<DataChannelInit> dataChannels_;
  std::unique_ptr<PeerTransports> transports_;
  Exchange exchange_ = Exchange::None;
  Exchange offeredExchange_ = Exchange::None;
  bool restartRequested_ = false;
  bool closed_ = false;

  SessionRecord record_;
  ConnectionStates states_;

  // Operations waiting on a transport, so close() can end them.
  PendingOperations operations_;

  friend class RtpSender;
};

}  // namespace tolvane::rtc

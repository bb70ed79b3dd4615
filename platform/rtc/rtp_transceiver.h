#pragma once

// Transceivers in the shape of the browser's RTCRtpTransceiver, with their senders and receivers, and the set
// a peer connection keeps of them: which one takes a track or a section of a remote offer, what a section's
// media does once its direction and codecs are negotiated, and which remote tracks a description announces.
// What the exchange writes into them (sections, mids, negotiated directions) is the peer connection's.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "platform/rtc/media_stream.h"
#include "platform/rtc/rtc_types.h"
#include "platform/rtc/sdp.h"

namespace tolvane::rtc {

class MediaSession;
class PeerConnection;
class Transceivers;

class RtpSender {
 public:
  const TrackPtr& track() const { return track_; }
  // Swaps the local source without renegotiation; nullptr stops sending media.
  void replaceTrack(const TrackPtr& track);
  const QStringList& streamIds() const { return streamIds_; }

 private:
  friend class PeerConnection;
  friend class Transceivers;
  QPointer<PeerConnection> pc_;
  TrackPtr track_;
  QStringList streamIds_;
};

class RtpReceiver {
 public:
  const TrackPtr& track() const { return track_; }

 private:
  friend class PeerConnection;
  friend class Transceivers;
  TrackPtr track_;
};

class RtpTransceiver {
 public:
  const QString& mid() const { return mid_; }
  const QString& kind() const { return kind_; }
  Direction direction() const { return direction_; }
  // Takes effect at the next offer or answer, as in a browser.
  void setDirection(Direction direction) { direction_ = direction; }
  std::optional<Direction> currentDirection() const { return currentDirection_; }
  const std::shared_ptr<RtpSender>& sender() const { return sender_; }
  const std::shared_ptr<RtpReceiver>& receiver() const { return receiver_; }

 private:
  friend class PeerConnection;
  friend class Transceivers;
  QString mid_;
  QString kind_;
  Direction direction_ = Direction::SendRecv;
  std::optional<Direction> currentDirection_;
  std::shared_ptr<RtpSender> sender_ = std::make_shared<RtpSender>();
  std::shared_ptr<RtpReceiver> receiver_ = std::make_shared<RtpReceiver>();
  bool trackAnnounced_ = false;
  int section_ = -1;  // m-line index once negotiated
};
using TransceiverPtr = std::shared_ptr<RtpTransceiver>;

// A connection's transceivers, in the order they were added.
class Transceivers {
 public:
  // Their senders tell `owner` of a new track.
  explicit Transceivers(PeerConnection* owner) : owner_(owner) {}

  const QList<TransceiverPtr>& all() const { return transceivers_; }
  TransceiverPtr add(const QString& kind, Direction direction);
  // A transceiver of the track's kind that sends nothing yet, else a new one; throws RtcError for no audio or
  // video track, or one already sent.
  std::shared_ptr<RtpSender> addTrack(const TrackPtr& track, const StreamPtr& stream);
  QList<std::shared_ptr<RtpSender>> senders() const;
  QList<std::shared_ptr<RtpReceiver>> receivers() const;

  // The transceivers an offer carries, once its options added a receive-only audio one or closed receiving
  // audio: those negotiated in their sections' order, then new ones.
  QList<TransceiverPtr> offerSections(const OfferOptions& options);
  // What each of an offer's `sections` offers on a new transport: the codecs negotiated where it keeps its
  // place, else all we support, with a payload type a negotiated section uses renumbered.
  static QList<QList<sdp::Codec>> offerCodecs(const QList<TransceiverPtr>& sections,
                                              const std::vector<QList<sdp::Codec>>& negotiated);

  // The transceiver a section of a remote offer belongs to: by its mid, else by its place and kind, else one
  // of its kind not yet placed; else a new receive-only one, as a browser makes.
  TransceiverPtr forSection(int section, const QString& kind, const QString& mid);
  // The mid of a negotiated section, empty when none is placed there.
  QString midOf(int section) const;

  // Has `session` carry each section's media as negotiated: the local track, the first of the codecs agreed
  // on, the gates of the direction, the remote track.
  void applyTo(MediaSession& session, const std::vector<QList<sdp::Codec>>& negotiated) const;

  // The remote tracks `remote` announces for the first time, each with its stream.
  struct Announced {
    TrackPtr track;
    StreamPtr stream;
    TransceiverPtr transceiver;
  };
  QList<Announced> announce(const sdp::Message& remote);

 private:
  PeerConnection* owner_;
  QList<TransceiverPtr> transceivers_;
};

// Audio and video are carried by transceivers; a data channels' section is not.
bool isMediaKind(const QString& kind);

}  // namespace tolvane::rtc

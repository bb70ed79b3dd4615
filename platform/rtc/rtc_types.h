#pragma once

// Plain records of the WebRTC media layer, named as a browser's peer connection names them, so the SIP
// session code reads like the rest of the WebRTC world.

#include <QList>
#include <QString>
#include <QVariantMap>
#include <stdexcept>

namespace tolvane::rtc {

enum class SdpType { Offer, Answer, Pranswer, Rollback };
QString toString(SdpType type);

struct SessionDescription {
  SdpType type = SdpType::Offer;
  QString sdp;
};

enum class SignalingState { Stable, HaveLocalOffer, HaveRemoteOffer, Closed };
enum class IceGatheringState { New, Gathering, Complete };
enum class IceConnectionState { New, Checking, Connected, Completed, Failed, Disconnected, Closed };
enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };

// The texts a browser uses ("have-local-offer", "disconnected", ...).
QString toString(SignalingState state);
QString toString(IceGatheringState state);
QString toString(IceConnectionState state);
QString toString(PeerConnectionState state);

// RFC 3264 media direction, from this end's point of view.
enum class Direction { SendRecv, SendOnly, RecvOnly, Inactive };
QString toString(Direction direction);
Direction directionFromString(const QString& text, Direction fallback = Direction::SendRecv);
bool sends(Direction direction);
bool receives(Direction direction);
Direction makeDirection(bool send, bool receive);
// The direction seen from the other end: sendonly <-> recvonly.
Direction reversed(Direction direction);
// What both ends allow.
Direction intersected(Direction a, Direction b);

struct IceServer {
  QStringList urls;  // "stun:host:port", "turn:host:port?transport=udp|tcp", "turns:..."
  QString username;
  QString credential;
};

enum class IceTransportPolicy { All, Relay };

struct Configuration {
  QList<IceServer> iceServers;
  IceTransportPolicy iceTransportPolicy = IceTransportPolicy::All;
  // Gather and accept ICE-TCP candidates as well as UDP ones.
  bool tcpCandidates = true;
  // Extra host addresses for ICE: the ICE agent never offers loopback addresses on its own, which a
  // machine without a network (and every test in its own network namespace) needs.
  QStringList localAddresses;
  // Jitter-buffer depth; the media engine's own default (200 ms) is too deep for a call.
  int jitterBufferMs = 50;
};

// A data channel this end opens (SCTP over the connection's transport). `maxRetransmits` < 0: reliable.
struct DataChannelInit {
  QString label;
  bool ordered = true;
  int maxRetransmits = -1;
};

// Reads the configuration map a SIP session is given ({"iceServers": [...], "iceTransportPolicy": "relay"}).
Configuration configurationFromMap(const QVariantMap& map);

// Offer and answer options; the constraint maps of the SIP stack are read into this.
struct OfferOptions {
  bool iceRestart = false;
  // -1: as the transceivers say; 0/1: add or drop a receive-only audio/video section.
  int offerToReceiveAudio = -1;
  int offerToReceiveVideo = -1;
};
OfferOptions offerOptionsFromConstraints(const QVariantMap& constraints);

// A failed operation of the layer; `name` follows the DOM exception names ("InvalidStateError",
// "OperationError", "InvalidAccessError", "NotFoundError").
class RtcError : public std::runtime_error {
 public:
  RtcError(QString name, const QString& message);
  const QString& name() const { return name_; }
  QString message() const { return QString::fromUtf8(what()); }

 private:
  QString name_;
};

// One statistics report: its id, type ("inbound-rtp", "outbound-rtp", "media-source", "candidate-pair",
// "transport") and values under their standard names ("packetsReceived", "audioLevel", "kind", ...).
struct StatsReport {
  QString id;
  QString type;
  QVariantMap values;
};
using StatsReports = QList<StatsReport>;

}  // namespace tolvane::rtc

#pragma once

// The two peer connections of a media-server session. The publisher is ours: we offer it, with the
// microphone's audio section (silent until the microphone is published) and the data channels the server
// reads ("_reliable", "_lossy"); the camera and the screen share each get a video section of their own when
// first sent, and every change of what they send is offered again. The subscriber is the server's: it offers
// it every time the tracks we receive change and we answer; its data channels bring the others' packets.
// Candidates trickle both ways through signalling. Media and packets wait until the descriptions they
// belong to are set. Each sending section names its track by the client id of its publish request
// ("a=msid"), which is how the server tells our tracks apart.

#include "core/async.h"
#include "platform/rtc/peer_connection.h"
#include "services/meetings/protocol/livekit_rtc.pb.h"
#include "services/meetings/signal_messages.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <map>
#include <memory>

namespace tolvane {

class SignalClient;

inline constexpr auto kReliableChannel = "_reliable";
inline constexpr auto kLossyChannel = "_lossy";

class RoomTransports : public QObject {
  Q_OBJECT

 public:
  RoomTransports(SignalClient& signal, rtc::Configuration config, QObject* parent = nullptr);
  ~RoomTransports() override;

  // Builds both connections and makes the publisher's offer.
  void start(const livekit::JoinResponse& join);
  void close();
  // Takes the server's offers, answers and candidates; ignores every other reply.
  void handle(const livekit::SignalResponse& response);

  // The publisher is connected and its reliable channel open: packets can go out.
  bool isReady() const { return ready_; }
  // Settles once ready, or once the publisher failed or was closed.
  Completion readiness() const { return readiness_; }
  // Sends one packet on the reliable or the lossy channel; false when that channel is not open.
  bool send(const livekit::DataPacket& packet, bool reliable);

  // The id the microphone's audio section carries: the client id of its publish request.
  QString microphoneTrackId() const { return microphoneTrackId_; }
  // Starts (or, with nullptr, stops) sending the microphone on its section; no renegotiation.
  void setMicrophone(const rtc::TrackPtr& track);

  enum class VideoSlot { Camera, ScreenShare };
  // Sends `track` on the slot's video section, named `cid` (nullptr: the section goes inactive), and offers
  // the publisher again. Offers that overlap run one after the other.
  void setVideo(VideoSlot slot, const rtc::TrackPtr& track, const QString& cid);

 Q_SIGNALS:
  void readyChanged(bool ready);
  void packetReceived(const livekit::DataPacket& packet);
  // A remote audio track arrived on the subscriber: the server names the participant and the track.
  void remoteAudio(const QString& participantSid, const QString& trackSid, const rtc::StreamPtr& stream);
  // A remote video track arrived on the subscriber.
  void remoteVideo(const QString& participantSid, const QString& trackSid, const rtc::TrackPtr& track);
  // The server stopped sending that track (audio or video).
  void remoteTrackEnded(const QString& trackSid);
  // A connection failed for good (ICE or DTLS); the session cannot carry media any more.
  void mediaFailed(const QString& why);

 private:
  QCoro::Task<> offerPublisher();
  QCoro::Task<> acceptPublisherAnswer(QString sdp);
  QCoro::Task<> answerSubscriberOffers();
  void addRemoteCandidate(const signal::Candidate& candidate);
  void flushRemoteCandidates(signal::Target target);
  void sendCandidate(signal::Target target, const QString& candidate, const QString& mid, int section);
  void onData(const QString& label, const QByteArray& bytes);
  void announceRemoteTracks(const QString& offerSdp);
  // Our offer as the server reads it: each sending section names its track.
  QString namedTracks(const QString& sdp) const;
  void updateReady();
  void fail(const QString& why);

  SignalClient& signal_;
  rtc::Configuration config_;
  std::unique_ptr<rtc::PeerConnection> publisher_;
  std::unique_ptr<rtc::PeerConnection> subscriber_;
  std::shared_ptr<rtc::RtpSender> microphoneSender_;
  QString microphoneTrackId_;
  // Local candidates wait until their description went out; remote ones until theirs is set.
  bool publisherOfferSent_ = false;
  bool subscriberAnswerSent_ = false;
  bool publisherRemoteSet_ = false;
  bool subscriberRemoteSet_ = false;
  QVector<signal::Candidate> localPublisherCandidates_;
  QVector<signal::Candidate> localSubscriberCandidates_;
  QVector<signal::Candidate> remoteCandidates_;
  QStringList subscriberOffers_;
  bool answering_ = false;
  QSet<QString> openChannels_;
  std::map<QString, rtc::TrackPtr> announced_;  // track sid -> the receiver's track
  rtc::TransceiverPtr microphoneTransceiver_;
  struct Video {
    rtc::TransceiverPtr transceiver;
    QString cid;
  };
  std::map<VideoSlot, Video> video_;
  bool offering_ = false;
  bool offerAgain_ = false;
  bool publisherConnected_ = false;
  bool ready_ = false;
  bool closed_ = false;
  Completion readiness_;
};

}  // namespace tolvane

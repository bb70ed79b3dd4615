#pragma once

// The two peer connections of a media-server session. The publisher is ours: we offer it, with the
// microphone's audio section (silent until the microphone is published) and the data channels the server
// reads ("_reliable", "_lossy"). The subscriber is the server's: it offers it every time the tracks we
// receive change and we answer; its data channels bring the others' packets. Candidates trickle both ways
// through signalling. Media and packets wait until the descriptions they belong to are set.

#include "core/navigation/completion.h"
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

 Q_SIGNALS:
  void readyChanged(bool ready);
  void packetReceived(const livekit::DataPacket& packet);
  // A remote audio track arrived on the subscriber: the server names the participant and the track.
  void remoteAudio(const QString& participantSid, const QString& trackSid, const rtc::StreamPtr& stream);
  // The server stopped sending that track.
  void remoteAudioEnded(const QString& trackSid);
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
  void announceRemoteAudio(const QString& offerSdp);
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
  std::map<QString, rtc::TrackPtr> announcedAudio_;  // track sid -> the receiver's track
  bool publisherConnected_ = false;
  bool ready_ = false;
  bool closed_ = false;
  Completion readiness_;
};

}  // namespace tolvane

/*
 * Runs the room's media over two peer connections: we make the offers on the publisher, which
 * sends, and the server makes them on the subscriber, which receives. start() creates both and
 * sends the first offer; from then on handle() feeds in the server's answers, offers and
 * candidates, and the coroutines carry each exchange through. Candidates from either side are
 * queued until the description they belong to is in place. The transport counts as ready once the
 * publisher is connected and its reliable channel is open, and close() ends all of this for good.
 */
#include "services/meetings/room_transports.h"

#include "base/random.h"
#include "core/exception/describe_exception.h"
#include "core/utils/app_logger.h"
#include "services/meetings/signal_client.h"

#include <QPointer>

namespace tolvane {

namespace {

// The stream id ("a=msid:<stream> <track>") of each section of a description; empty where there is none.
QString midOf(const QString& sdp, int section) {
  // Sections are counted from 0 at each "m=" line; -1 stands for the session lines before the
  // first one, which therefore never match.
  int current = -1;
  for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(QLatin1String("m="))) ++current;
    if (current == section && line.startsWith(QLatin1String("a=mid:"))) return line.mid(6).trimmed();
  }
  return {};
}

// Adds one entry per "m=" line, so an index here is the section number midOf() takes.
// "a=msid:P1|T1 x" yields "P1|T1"; a section without such a line keeps its empty entry, which
// holds the numbering in step.
QStringList streamIds(const QString& sdp) {
  QStringList ids;
  for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(QLatin1String("m="))) ids << QString();
    if (line.startsWith(QLatin1String("a=msid:")) && !ids.isEmpty())
      ids.last() = line.mid(7).section(QLatin1Char(' '), 0, 0);
  }
  return ids;
}

}  // namespace

RoomTransports::RoomTransports(SignalClient& signal, rtc::Configuration config, QObject* parent)
    : QObject(parent), signal_(signal), config_(std::move(config)) {}

RoomTransports::~RoomTransports() {
  close();
}

void RoomTransports::start(const livekit::JoinResponse& join) {
  // Works on a copy, so servers named by this join are not left behind in config_.
  rtc::Configuration config = config_;
  for (const auto& server : join.ice_servers()) {
    rtc::IceServer ice;
    for (const auto& url : server.urls()) ice.urls << signal::text(url);
    ice.username = signal::text(server.username());
    ice.credential = signal::text(server.credential());
    if (!ice.urls.isEmpty()) config.iceServers << ice;
  }
  publisher_ = std::make_unique<rtc::PeerConnection>(config);
  subscriber_ = std::make_unique<rtc::PeerConnection>(config);
  rtc::PeerConnection* publisher = publisher_.get();
  rtc::PeerConnection* subscriber = subscriber_.get();

  connect(publisher, &rtc::PeerConnection::iceCandidate, this,
          [this](const QString& candidate, const QString& mid, int section) {
            sendCandidate(signal::Target::Publisher, candidate, mid, section);
          });
  connect(subscriber, &rtc::PeerConnection::iceCandidate, this,
          [this](const QString& candidate, const QString& mid, int section) {
            sendCandidate(signal::Target::Subscriber, candidate, mid, section);
          });
  // Only the publisher's state counts towards readiness. A failed subscriber is reported but does
  // not change the ready flag.
  connect(publisher, &rtc::PeerConnection::connectionStateChanged, this, [this](rtc::PeerConnectionState state) {
    publisherConnected_ = state == rtc::PeerConnectionState::Connected;
    if (state == rtc::PeerConnectionState::Failed) fail(QStringLiteral("the publisher connection failed"));
    updateReady();
  });
  connect(subscriber, &rtc::PeerConnection::connectionStateChanged, this, [this](rtc::PeerConnectionState state) {
    if (state == rtc::PeerConnectionState::Failed) fail(QStringLiteral("the subscriber connection failed"));
  });
  connect(publisher, &rtc::PeerConnection::dataChannelOpened, this, [this](const QString& label) {
    openChannels_.insert(label);
    updateReady();
  });
  connect(publisher, &rtc::PeerConnection::dataReceived, this, &RoomTransports::onData);
  connect(subscriber, &rtc::PeerConnection::dataReceived, this, &RoomTransports::onData);

  // The microphone's section is there from the first offer; publishing it later only starts its media.
  microphoneTrackId_ = base::randomUuidText();
  // Added without a track; setMicrophone() later puts one into this sender with no new offer
  // needed.
  microphoneTransceiver_ = publisher->addTransceiver(QStringLiteral("audio"), rtc::Direction::SendOnly);
  microphoneSender_ = microphoneTransceiver_->sender();
  // Both channels are created before the first offer so that it already contains the data section.
  // updateReady() waits for the reliable one.
  publisher->createDataChannel({QString::fromLatin1(kReliableChannel), true, -1});
  publisher->createDataChannel({QString::fromLatin1(kLossyChannel), false, 0});
  // The task may be dropped: a QCoro coroutine starts at once and runs on without its handle. Its
  // failures are caught inside and go to fail().
  [[maybe_unused]] auto offering = offerPublisher();
}

void RoomTransports::close() {
  if (closed_) return;
  // Set before the connections are closed, so state changes they raise meanwhile cannot report a
  // failure or readiness. Completing readiness_ with false lets go of whoever still waits for it.
  closed_ = true;
  ready_ = false;
  if (publisher_) publisher_->close();
  if (subscriber_) subscriber_->close();
  readiness_.complete(false);
}

QCoro::Task<> RoomTransports::offerPublisher() {
  // One exchange at a time: a change made meanwhile is offered once the answer to this one is set.
  if (offering_) {
    offerAgain_ = true;
    co_return;
  }
  // Stays true beyond this coroutine: acceptPublisherAnswer() clears it when the answer is set.
  // The two flags below close the candidate gates again for the new exchange.
  offering_ = true;
  offerAgain_ = false;
  publisherOfferSent_ = false;
  publisherRemoteSet_ = false;
  QPointer<RoomTransports> self(this);
  try {
    const rtc::SessionDescription offer = co_await publisher_->createOffer();
    // The object may be destroyed or closed during any wait, so `self` is tested before a member
    // is touched.
    if (!self || closed_) co_return;
    co_await publisher_->setLocalDescription(offer);
    if (!self || closed_) co_return;
    // The connection keeps its own offer and only the text sent is rewritten. This comes after
    // setLocalDescription() because transceivers get the mids that namedTracks() looks up only
    // then.
    const QString sdp = namedTracks(offer.sdp);
    signal_.send(signal::offer(sdp));
    publisherOfferSent_ = true;
    // publisherOfferSent_ must already be true here, or sendCandidate() would put these candidates
    // straight back into the queue.
    for (const auto& c : std::exchange(localPublisherCandidates_, {}))
      sendCandidate(signal::Target::Publisher, c.candidate, c.mid, c.mLineIndex);
  } catch (const std::exception& error) {
    if (self) {
      offering_ = false;
      fail(QStringLiteral("the publisher offer failed: ") + describeException(error));
    }
  }
}

QCoro::Task<> RoomTransports::acceptPublisherAnswer(QString sdp) {
  QPointer<RoomTransports> self(this);
  try {
    const rtc::SessionDescription answer{rtc::SdpType::Answer, sdp};
    co_await publisher_->setRemoteDescription(answer);
    if (!self || closed_) co_return;
    publisherRemoteSet_ = true;
    // Remote candidates can be added only once a remote description is set, so those that came
    // early are applied now.
    flushRemoteCandidates(signal::Target::Publisher);
    offering_ = false;
    // If a camera was switched on while the last offer was open, its setVideo() left only this
    // mark; the new offer now carries it. offering_ must be false first, or the call would just
    // set the mark again.
    if (offerAgain_) {
      [[maybe_unused]] auto again = offerPublisher();
    }
  } catch (const std::exception& error) {
    if (self) fail(QStringLiteral("the publisher answer was refused: ") + describeException(error));
  }
}

// Rewrites the offer so the server sees our own track ids. With the microphone at mid "0" and id
// "abc", "a=msid:tolvane abc" is put right after "a=mid:0". Sections without a current track get
// no such line, and splitting and joining on the same separator keeps the final line break.
QString RoomTransports::namedTracks(const QString& sdp) const {
  std::map<QString, QString> cids;  // mid -> track id
  if (microphoneTransceiver_ && !microphoneTransceiver_->mid().isEmpty())
    cids[microphoneTransceiver_->mid()] = microphoneTrackId_;
  for (const auto& [slot, video] : video_) {
    if (video.transceiver && !video.cid.isEmpty() && !video.transceiver->mid().isEmpty())
      cids[video.transceiver->mid()] = video.cid;
  }
  QStringList out;
  bool semantic = sdp.contains(QLatin1String("a=msid-semantic:"));
  for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(QLatin1String("a=msid:"))) continue;  // replaced by ours below
    out << line;
    // Inserted once, after the first "t=" line and so still in the session part, and only if the
    // description has no such line yet.
    if (!semantic && line.startsWith(QLatin1String("t="))) {
      out << QStringLiteral("a=msid-semantic: WMS *");
      semantic = true;
    }
    if (line.startsWith(QLatin1String("a=mid:"))) {
      const auto it = cids.find(line.mid(6).trimmed());
      if (it != cids.end()) out << QStringLiteral("a=msid:tolvane ") + it->second;
    }
  }
  return out.join(QStringLiteral("\r\n"));
}

// Each slot keeps its transceiver for the whole session. Stopping turns it inactive and starting
// again reuses it, so toggling a camera does not add a section to the description each time.
void RoomTransports::setVideo(VideoSlot slot, const rtc::TrackPtr& track, const QString& cid) {
  if (closed_ || !publisher_) return;
  Video& video = video_[slot];
  if (!video.transceiver) {
    // Stopping a slot that never sent anything needs no transceiver and no offer.
    if (!track) return;
    video.transceiver = publisher_->addTransceiver(QStringLiteral("video"), rtc::Direction::SendOnly);
  }
  video.transceiver->setDirection(track ? rtc::Direction::SendOnly : rtc::Direction::Inactive);
  video.transceiver->sender()->replaceTrack(track);
  // Set before the offer starts, as namedTracks() reads it; an empty id leaves the stopped section
  // unnamed.
  video.cid = track ? cid : QString();
  [[maybe_unused]] auto offering = offerPublisher();
}

// Works through queued offers one by one in order of arrival. A call made while another is running
// returns at once, because the running loop picks up the new offer too.
QCoro::Task<> RoomTransports::answerSubscriberOffers() {
  if (answering_) co_return;
  answering_ = true;
  QPointer<RoomTransports> self(this);
  while (self && !closed_ && !subscriberOffers_.isEmpty()) {
    const QString sdp = subscriberOffers_.takeFirst();
    // Each offer starts a fresh exchange, so candidates in both directions wait again until its
    // descriptions are set and sent.
    subscriberRemoteSet_ = false;
    subscriberAnswerSent_ = false;
    try {
      const rtc::SessionDescription offer{rtc::SdpType::Offer, sdp};
      co_await subscriber_->setRemoteDescription(offer);
      if (!self || closed_) break;
      subscriberRemoteSet_ = true;
      flushRemoteCandidates(signal::Target::Subscriber);
      const rtc::SessionDescription answer = co_await subscriber_->createAnswer();
      if (!self || closed_) break;
      co_await subscriber_->setLocalDescription(answer);
      if (!self || closed_) break;
      const QString answerSdp = answer.sdp;
      signal_.send(signal::answer(answerSdp));
      subscriberAnswerSent_ = true;
      // Runs after the local answer is set, since only then do the transceivers have the
      // negotiated direction it reads.
      announceRemoteTracks(sdp);
      for (const auto& c : std::exchange(localSubscriberCandidates_, {}))
        sendCandidate(signal::Target::Subscriber, c.candidate, c.mid, c.mLineIndex);
    } catch (const std::exception& error) {
      if (self) fail(QStringLiteral("the subscriber offer was refused: ") + describeException(error));
      break;
    }
  }
  if (self) answering_ = false;
}

void RoomTransports::announceRemoteTracks(const QString& offerSdp) {
  // Each subscriber offer lists every track we receive now, one section each, in a stream the server
  // names "<participant sid>|<track sid>"; a section's receiver plays whatever that section carries.
  const QStringList ids = streamIds(offerSdp);
  std::map<QString, std::pair<QString, rtc::TrackPtr>> now;  // track sid -> participant sid, receiver track
  for (const auto& transceiver : subscriber_->getTransceivers()) {
    // No current direction means the section has not been negotiated yet, so nothing arrives on
    // it.
    if (!transceiver->currentDirection()) continue;
    if (!rtc::receives(*transceiver->currentDirection())) continue;
    int section = -1;
    for (int i = 0; i < ids.size(); ++i) {
      if (!transceiver->mid().isEmpty() && midOf(offerSdp, i) == transceiver->mid()) section = i;
    }
    // An unmatched section stays -1, for which value() gives an empty string and the split a
    // single part, so it is skipped. "P1|T1" passes as participant P1 and track T1.
    const QStringList parts = ids.value(section).split(QLatin1Char('|'));
    if (parts.size() != 2 || parts[1].isEmpty()) continue;
    now[parts[1]] = {parts[0], transceiver->receiver()->track()};
  }
  for (auto it = announced_.begin(); it != announced_.end();) {
    const auto still = now.find(it->first);
    // The same sid on another receiver track does not count as still there. It is ended here and
    // announced anew below, so listeners move to the track that now carries it.
    if (still != now.end() && still->second.second == it->second) {
      ++it;
      continue;
    }
    // The key is copied first because erase() destroys the entry it lives in.
    const QString gone = it->first;
    it = announced_.erase(it);
    Q_EMIT remoteTrackEnded(gone);
  }
  for (const auto& [trackSid, owner] : now) {
    if (announced_.count(trackSid)) continue;
    announced_[trackSid] = owner.second;
    if (owner.second->kind() == QLatin1String("video")) {
      Q_EMIT remoteVideo(owner.first, trackSid, owner.second);
      continue;
    }
    auto stream = std::make_shared<rtc::MediaStream>(owner.first + QLatin1Char('|') + trackSid);
    stream->addTrack(owner.second);
    Q_EMIT remoteAudio(owner.first, trackSid, stream);
  }
}

void RoomTransports::handle(const livekit::SignalResponse& response) {
  // Messages that come before start() or after close() are ignored, as there is no usable
  // connection to apply them to.
  if (closed_ || !publisher_) return;
  switch (response.message_case()) {
    case livekit::SignalResponse::kAnswer: {
      [[maybe_unused]] auto accepting = acceptPublisherAnswer(signal::text(response.answer().sdp()));
      break;
    }
    case livekit::SignalResponse::kOffer:
      // The offer is queued before the coroutine is called, so a loop already at work finds it.
      subscriberOffers_ << signal::text(response.offer().sdp());
      {
        [[maybe_unused]] auto answering = answerSubscriberOffers();
      }
      break;
    case livekit::SignalResponse::kTrickle: {
      const auto candidate = signal::readTrickle(response.trickle());
      if (candidate)
        addRemoteCandidate(*candidate);
      else
        logWarning(QStringLiteral("[LiveKitRoom] unreadable candidate dropped"));
      break;
    }
    default:
      break;
  }
}

void RoomTransports::addRemoteCandidate(const signal::Candidate& candidate) {
  remoteCandidates_ << candidate;
  flushRemoteCandidates(candidate.target);
}

void RoomTransports::flushRemoteCandidates(signal::Target target) {
  const bool set = target == signal::Target::Publisher ? publisherRemoteSet_ : subscriberRemoteSet_;
  if (!set) return;
  rtc::PeerConnection* pc = target == signal::Target::Publisher ? publisher_.get() : subscriber_.get();
  QVector<signal::Candidate> waiting;
  // The queue is emptied before the loop and the other connection's candidates are put back
  // afterwards. Empty candidates, which only mark the end of gathering, are dropped.
  for (const auto& c : std::exchange(remoteCandidates_, {})) {
    if (c.target != target)
      waiting << c;
    else if (!c.candidate.isEmpty())
      pc->addIceCandidate(c.candidate, c.mLineIndex);
  }
  remoteCandidates_ = waiting;
}

void RoomTransports::sendCandidate(signal::Target target, const QString& candidate, const QString& mid, int section) {
  if (closed_) return;
  const bool sent = target == signal::Target::Publisher ? publisherOfferSent_ : subscriberAnswerSent_;
  // A candidate refers to a section of our description, so it is held until that has been sent.
  // The offer or answer coroutine releases the queue through this same method.
  if (!sent) {
    auto& waiting = target == signal::Target::Publisher ? localPublisherCandidates_ : localSubscriberCandidates_;
    waiting << signal::Candidate{target, candidate, mid, section};
    return;
  }
  // An empty candidate ends gathering; the server learns it from the candidates themselves.
  if (candidate.isEmpty()) return;
  signal_.send(signal::trickle(target, candidate, mid, section));
}

// Data from both connections arrives here, so listeners get one stream of packets whichever side
// delivered them.
void RoomTransports::onData(const QString& label, const QByteArray& bytes) {
  livekit::DataPacket packet;
  if (!packet.ParseFromArray(bytes.constData(), int(bytes.size()))) {
    logWarning(QStringLiteral("[LiveKitRoom] unreadable data packet dropped from ") + label);
    return;
  }
  Q_EMIT packetReceived(packet);
}

// False after close() or before start(); otherwise the result is whatever the channel reports for
// the send.
bool RoomTransports::send(const livekit::DataPacket& packet, bool reliable) {
  if (closed_ || !publisher_) return false;
  const std::string bytes = packet.SerializeAsString();
  return publisher_->sendData(QString::fromLatin1(reliable ? kReliableChannel : kLossyChannel),
                              QByteArray(bytes.data(), qsizetype(bytes.size())));
}

void RoomTransports::setMicrophone(const rtc::TrackPtr& track) {
  if (microphoneSender_) microphoneSender_->replaceTrack(track);
}

void RoomTransports::updateReady() {
  const bool ready = !closed_ && publisherConnected_ && openChannels_.contains(QString::fromLatin1(kReliableChannel));
  // Emits on a change only. Readiness can be lost again when the publisher drops, and listeners
  // hear that as readyChanged(false).
  if (ready == ready_) return;
  ready_ = ready;
  if (ready) readiness_.complete(true);
  Q_EMIT readyChanged(ready);
}

// Reports without closing: the connections stay as they are, and what happens next is up to the
// listener of mediaFailed. After close() it does nothing, so a deliberate end is not taken for a
// failure.
void RoomTransports::fail(const QString& why) {
  if (closed_) return;
  logWarning(QStringLiteral("[LiveKitRoom] ") + why);
  readiness_.complete(false);
  Q_EMIT mediaFailed(why);
}

}  // namespace tolvane

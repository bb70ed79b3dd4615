// A call's media as recovery and the microphone repair see it in the program: the stack session and its peer
// connection.
#include "services/sip/varrow_lane_agent.h"

#include "platform/rtc/media_devices.h"
#include "platform/rtc/peer_connection.h"
#include "varrow/message/incoming_message.h"

#include <QPointer>

namespace tolvane {
namespace {

// An audio-only re-offer: audio received, no video asked for or captured.
varrow::RenegotiateOptions audioOffer() {
  // Built anew on each call, so reoffer() can change its copy without touching what
  // offerSendReceive() sends.
  varrow::RenegotiateOptions options;
  options.rtcOfferConstraints =
      QVariantMap{{QStringLiteral("mandatory"), QVariantMap{{QStringLiteral("OfferToReceiveAudio"), true},
                                                            {QStringLiteral("OfferToReceiveVideo"), false}}}};
  options.mediaConstraints = QVariantMap{{QStringLiteral("audio"), true}, {QStringLiteral("video"), false}};
  return options;
}

// Keeps the session alive but only watches the connection it had at construction. The QPointer
// turns null when that connection is destroyed, hence the checks in the methods, and the object
// does not move on to a later connection of the session.
class VarrowLaneCallMedia final : public LaneCallMedia {
 public:
  explicit VarrowLaneCallMedia(std::shared_ptr<varrow::RTCSession> session)
      : session_(std::move(session)), connection_(session_->connection()) {}

  // An address to compare, not to dereference; null once the connection is gone.
  const void* connectionId() const override { return connection_.data(); }
  std::optional<rtc::IceConnectionState> iceState() const override {
    if (!connection_) return std::nullopt;
    return connection_->iceConnectionState();
  }
  // Hands back the earlier handler so that the caller can chain to it or restore it.
  IceStateHandler replaceIceStateHandler(IceStateHandler handler) override {
    IceStateHandler previous = session_->iceStateHandler();
    session_->setIceStateHandler(std::move(handler));
    return previous;
  }
  void restartIce() override {
    if (connection_) connection_->restartIce();
  }
  QCoro::Task<rtc::StatsReports> stats() override {
    // The copy lives in the coroutine's frame. Being a coroutine, the throw below reaches the
    // caller when it awaits the task, not at the call.
    const QPointer<rtc::PeerConnection> connection = connection_;
    if (!connection) throw std::runtime_error("no peer connection");
    co_return co_await connection->getStats();
  }
  // Silences both directions but leaves the tracks running, so they can be enabled again; close()
  // stops the sending ones for good.
  void disableTracks() override {
    if (!connection_) return;
    for (const auto& sender : connection_->getSenders())
      if (sender->track()) sender->track()->setEnabled(false);
    for (const auto& receiver : connection_->getReceivers())
      if (receiver->track()) receiver->track()->setEnabled(false);
  }
  void close() override {
    if (!connection_) return;
    // Closing a WebRTC connection does not end the capture feeding it, so the sent tracks are
    // stopped first to release the microphone.
    for (const auto& sender : connection_->getSenders())
      if (sender->track()) sender->track()->stop();
    connection_->close();
  }
  bool isHeld() const override {
    const varrow::HoldState hold = session_->isOnHold();
    return hold.local || hold.remote;
  }
  // True while an offer from either side awaits its reply; without a dialog there can be none, so
  // it reads false.
  bool isRenegotiating() const override {
    const auto& dialog = session_->dialog();
    return dialog && (dialog->uacPendingReply() || dialog->uasPendingReply());
  }
  bool reoffer(bool iceRestart, std::function<void()> done,
               std::function<void(std::optional<int> status)> failed) override {
    varrow::RenegotiateOptions options = audioOffer();
    // toMap() returns a copy, so the added entry reaches the offer only because the whole
    // constraints map is rebuilt below. With iceRestart true, mandatory holds audio true, video
    // false and IceRestart true.
    QVariantMap mandatory = options.rtcOfferConstraints->value(QStringLiteral("mandatory")).toMap();
    mandatory.insert(QStringLiteral("IceRestart"), iceRestart);
    options.rtcOfferConstraints = QVariantMap{{QStringLiteral("mandatory"), mandatory},
                                              {QStringLiteral("optional"), QVariantList{}}};
    return session_->renegotiate(
        std::move(options), [done](const std::shared_ptr<varrow::IncomingResponse>&) { done(); },
        [failed](const std::shared_ptr<varrow::IncomingResponse>& response) {
          // A failure without any response is passed on as an empty status.
          failed(response ? response->status_code : std::nullopt);
        });
  }
  void endAsLost() override {
    session_->terminate({.cause = QStringLiteral("RTP Timeout"), .status_code = 408, .reason_phrase = "Call lost"});
  }

  bool isAudioMuted() const override { return session_->isMuted().audio; }
  // Empty when the call has no audio transceiver. Capturing needs a track that has not ended and a
  // level above zero; an unknown level counts as 0.0 and so as not capturing, while 0.01 counts as
  // capturing.
  std::optional<AudioSender> audioSender() const override {
    const rtc::TransceiverPtr audio = audioTransceiver();
    if (!audio) return std::nullopt;
    const rtc::TrackPtr& track = audio->sender()->track();
    // The level is read before the mute: a live capture of any real microphone is never exactly zero.
    const bool capturing = track && !track->ended() && connection_->microphoneLevel().value_or(0.0) > 0.0;
    return AudioSender{audio->currentDirection(), track != nullptr, capturing};
  }
  void detachMicrophone() override {
    const rtc::TransceiverPtr audio = audioTransceiver();
    if (!audio) return;
    // Copied, not referenced, because replaceTrack(nullptr) takes the track off the sender and it
    // must still be stopped afterwards.
    const rtc::TrackPtr old = audio->sender()->track();
    std::exception_ptr refused;
    try {
      audio->sender()->replaceTrack(nullptr);
    } catch (...) {
      refused = std::current_exception();
    }
    // Reached even if the sender refused the change, so the microphone is released before the
    // error is passed on.
    if (old) old->stop();
    if (refused) std::rethrow_exception(refused);
  }
  // Gives false when the capture brought no audio track and throws when the call has lost its
  // audio sender meanwhile. Call state is read only after the capture, since it may change during
  // the wait.
  QCoro::Task<bool> attachMicrophone(QVariantMap constraints, bool muted) override {
    const rtc::StreamPtr stream = co_await rtc::MediaDevices::instance().getUserMedia(std::move(constraints));
    const QList<rtc::TrackPtr> tracks = stream ? stream->audioTracks() : QList<rtc::TrackPtr>{};
    if (tracks.isEmpty()) co_return false;
    // The call may have lost its connection during the capture.
    const rtc::TransceiverPtr audio = audioTransceiver();
    if (!audio) {
      // Nobody else will use these tracks, and unstopped they would keep the microphone open.
      for (const rtc::TrackPtr& track : tracks) track->stop();
      throw std::runtime_error("the call has no audio sender any more");
    }
    const rtc::TrackPtr& track = tracks.front();
    // The session's hold and mute switch the tracks of its own stream: the new capture must be among them,
    // or a held call would go on sending it. Switched before it is sent, so a held call sends none of it.
    if (const rtc::StreamPtr& own = session_->localMediaStream()) {
      for (const rtc::TrackPtr& earlier : own->audioTracks())
        if (earlier != track) own->removeTrack(earlier);
      own->addTrack(track);
    }
    const varrow::HoldState hold = session_->isOnHold();
    // One reason suffices to keep the track silent: with muted false and no session mute, a hold
    // by the far end alone still disables it.
    track->setEnabled(!muted && !session_->isMuted().audio && !hold.local && !hold.remote);
    audio->sender()->replaceTrack(track);
    co_return true;
  }
  void offerSendReceive() override {
    // Set before the renegotiation because the offer takes its direction from the transceiver.
    // Without one the re-offer still goes out.
    if (const rtc::TransceiverPtr audio = audioTransceiver()) audio->setDirection(rtc::Direction::SendRecv);
    session_->renegotiate(audioOffer());
  }

 private:
  rtc::TransceiverPtr audioTransceiver() const {
    if (!connection_) return nullptr;
    const QList<rtc::TransceiverPtr> all = connection_->getTransceivers();
    for (const rtc::TransceiverPtr& t : all) {
      // The receiver's track stands in when the sender has none, so the audio line is still found
      // after detachMicrophone().
      const rtc::TrackPtr& track = t->sender()->track() ? t->sender()->track() : t->receiver()->track();
      if (track && track->kind() == QLatin1String("audio")) return t;
    }
    // With no audio track to go by, a lone transceiver is taken as the audio one; among several
    // the choice would be a guess, so none is returned.
    return all.size() == 1 ? all.front() : nullptr;
  }

  std::shared_ptr<varrow::RTCSession> session_;
  QPointer<rtc::PeerConnection> connection_;
};

}  // namespace

// Each call makes a new object bound to the session's present connection, so ask again after the
// connection has been replaced.
std::shared_ptr<LaneCallMedia> VarrowLaneCall::media() const {
  if (!session_->connection()) return nullptr;
  return std::make_shared<VarrowLaneCallMedia>(session_);
}

}  // namespace tolvane

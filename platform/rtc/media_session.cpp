#include "platform/rtc/media_session.h"

#include "base/media_log.h"
#include "platform/rtc/call_pipeline.h"
#include "platform/rtc/data_channels.h"
#include "platform/rtc/gst_support.h"
#include "platform/rtc/receive_branches.h"
#include "platform/rtc/send_branches.h"
#include "platform/rtc/ssrc_filter.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tolvane::rtc {

namespace {

std::atomic<int> sessionSerial{0};
std::atomic<int> liveSessions{0};

IceGatheringState gatheringFrom(int s) {
  switch (s) {
    case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING:
      return IceGatheringState::Gathering;
    case GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE:
      return IceGatheringState::Complete;
    default:
      return IceGatheringState::New;
  }
}

IceConnectionState iceFrom(int s) {
  switch (s) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
      return IceConnectionState::Checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
      return IceConnectionState::Connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
      return IceConnectionState::Completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
      return IceConnectionState::Failed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
      return IceConnectionState::Disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
      return IceConnectionState::Closed;
    default:
      return IceConnectionState::New;
  }
}

PeerConnectionState connectionFrom(int s) {
  switch (s) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
      return PeerConnectionState::Connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
      return PeerConnectionState::Connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
      return PeerConnectionState::Disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
      return PeerConnectionState::Failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
      return PeerConnectionState::Closed;
    default:
      return PeerConnectionState::New;
  }
}

GstWebRTCSDPType gstSdpType(SdpType t) {
  switch (t) {
    case SdpType::Offer:
      return GST_WEBRTC_SDP_TYPE_OFFER;
    case SdpType::Answer:
      return GST_WEBRTC_SDP_TYPE_ANSWER;
    case SdpType::Pranswer:
      return GST_WEBRTC_SDP_TYPE_PRANSWER;
    case SdpType::Rollback:
      return GST_WEBRTC_SDP_TYPE_ROLLBACK;
  }
  return GST_WEBRTC_SDP_TYPE_OFFER;
}

}  // namespace

MediaSession::MediaSession(const Configuration& config, QObject* parent)
    : QObject(parent), config_(config), ssrcFilter_(std::make_shared<SsrcFilter>()) {
  ensureGstreamer();
  ++liveSessions;
  const CallPipeline call = buildCallPipeline(config, ++sessionSerial);
  pipeline_ = call.pipeline;
  webrtc_ = call.webrtc;
  send_ = std::make_unique<SendBranches>(pipeline_, webrtc_, call.echoProbeName);
  receive_ = std::make_unique<ReceiveBranches>(pipeline_, call.echoProbe);
  channels_ = std::make_unique<DataChannels>(webrtc_);
  connect(receive_.get(), &ReceiveBranches::mediaStarted, this, &MediaSession::remoteMediaStarted);
  connect(channels_.get(), &DataChannels::opened, this, &MediaSession::dataChannelOpened);
  connect(channels_.get(), &DataChannels::received, this, &MediaSession::dataReceived);

  g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(&MediaSession::onIceCandidate), this);
  g_signal_connect(webrtc_, "notify::ice-gathering-state", G_CALLBACK(&MediaSession::onNotify), this);
  g_signal_connect(webrtc_, "notify::ice-connection-state", G_CALLBACK(&MediaSession::onNotify), this);
  g_signal_connect(webrtc_, "notify::connection-state", G_CALLBACK(&MediaSession::onNotify), this);
  g_signal_connect(webrtc_, "pad-added", G_CALLBACK(&MediaSession::onPadAdded), this);
  g_signal_connect(webrtc_, "on-data-channel", G_CALLBACK(&MediaSession::onDataChannel), this);
  guardReceivedStreams(webrtc_, ssrcFilter_);
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
  gst_bus_set_sync_handler(
      bus, [](GstBus* b, GstMessage* m, gpointer d) { return GstBusSyncReply(MediaSession::onBusMessage(b, m, d)); },
      this, nullptr);
  gst_object_unref(bus);
  gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

MediaSession::~MediaSession() {
  stop();
  g_signal_handlers_disconnect_by_data(webrtc_, this);
  bringToNull(pipeline_);
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  send_->releasePads();
  gst_object_unref(pipeline_);
  // A call's media allocates on many streaming threads, each with its own allocator arena, and the allocator
  // keeps what they free for reuse: after a call it held megabytes of free heap, never returned. Once no call
  // pipeline is left, that is handed back to the system (a walk over the arenas, once per call).
  if (--liveSessions == 0) {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
  }
}

int MediaSession::liveCount() {
  return liveSessions;
}

void MediaSession::stop() {
  // A retired session waits for its deletion while its tracks live on: their changes must not start a
  // capture or a playback in it again.
  send_->stop();
  g_signal_handlers_disconnect_by_data(webrtc_, this);
  receive_->stop();
  stopping_ = true;
  channels_->release();
  bringToNull(pipeline_);
  receive_->releasePlayback();
}

int MediaSession::sectionCount() const {
  return send_->sectionCount();
}

void MediaSession::addSections(const QList<QList<sdp::Codec>>& codecsPerSection) {
  for (const auto& codecs : codecsPerSection) {
    send_->addSection(codecs);
    receive_->addSection(!codecs.isEmpty() && codecs.first().isVideo());
  }
}

// webrtcbin makes the transceivers of these from the remote offer.
void MediaSession::addReceiveSections(const QList<QList<sdp::Codec>>& codecsPerSection) {
  for (const auto& codecs : codecsPerSection) {
    send_->addReceiveOnlySection();
    receive_->addSection(!codecs.isEmpty() && codecs.first().isVideo());
  }
}

void MediaSession::setSendCodec(int section, const sdp::Codec& codec) {
  send_->setCodec(section, codec);
}

void MediaSession::announceSendCodec(int section, const sdp::Codec& codec) {
  send_->announceCodec(section, codec);
}

void MediaSession::setSource(int section, const TrackPtr& track) {
  send_->setSource(section, track);
}

void MediaSession::setSending(int section, bool sending) {
  send_->setSending(section, sending);
}

void MediaSession::setReceiving(int section, bool receiving) {
  receive_->setReceiving(section, receiving);
}

void MediaSession::setRemoteTrack(int section, const TrackPtr& track) {
  receive_->setRemoteTrack(section, track);
}

void MediaSession::createDataChannel(const DataChannelInit& init) {
  channels_->create(init);
}

bool MediaSession::sendData(const QString& label, const QByteArray& bytes) {
  return channels_->send(label, bytes);
}

void MediaSession::onDataChannel(GstElement*, GstWebRTCDataChannel* channel, void* data) {
  static_cast<MediaSession*>(data)->channels_->adopt(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)));
}

std::optional<double> MediaSession::microphoneLevel() const {
  return send_->microphoneLevel();
}

void MediaSession::getStats(std::function<void(StatsReports)> done) {
  runPromise("get-stats", nullptr, [this, done](const GstStructure* reply) {
    done(stats_.read(reply, receive_->firstSectionLevel(), send_->sources()));
  });
}

void MediaSession::runPromise(const char* signal, GstStructure* options,
                              std::function<void(const GstStructure*)> done) {
  struct Ctx {
    QPointer<MediaSession> self;
    std::function<void(const GstStructure*)> done;
  };
  auto* ctx = new Ctx{this, std::move(done)};
  GstPromise* promise = gst_promise_new_with_change_func(
      [](GstPromise* p, gpointer data) {
        auto* c = static_cast<Ctx*>(data);
        if (!c->self) return;
        const GstStructure* reply = gst_promise_get_reply(p);
        // Owned by the posted call, which may be dropped unrun when the session goes first.
        std::shared_ptr<GstStructure> copy(reply ? gst_structure_copy(reply) : nullptr, [](GstStructure* st) {
          if (st) gst_structure_free(st);
        });
        postToQt(c->self.data(), [done = c->done, copy] { done(copy.get()); });
      },
      ctx, [](gpointer data) { delete static_cast<Ctx*>(data); });
  g_signal_emit_by_name(webrtc_, signal, options, promise);
  gst_promise_unref(promise);
  if (options) gst_structure_free(options);
}

namespace {

QString replyError(const GstStructure* reply) {
  if (!reply) return QStringLiteral("The media engine gave no reply");
  GError* error = nullptr;
  if (gst_structure_has_field(reply, "error")) {
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    const QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("Unknown media error");
    if (error) g_error_free(error);
    return message;
  }
  return {};
}

// The engine's offer or answer, found in the reply under `field`, as text; else what went wrong.
void settleCreated(const GstStructure* reply, const char* field, const QString& none,
                   const MediaSession::TextCallback& done) {
  const QString error = replyError(reply);
  GstWebRTCSessionDescription* desc = nullptr;
  if (error.isEmpty()) gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
  if (!desc) return done({}, error.isEmpty() ? none : error);
  gchar* text = gst_sdp_message_as_text(desc->sdp);
  const QString sdp = QString::fromUtf8(text);
  g_free(text);
  gst_webrtc_session_description_free(desc);
  done(sdp, {});
}

}  // namespace

void MediaSession::createOffer(TextCallback done) {
  runPromise("create-offer", nullptr, [done](const GstStructure* reply) {
    settleCreated(reply, "offer", QStringLiteral("No offer was created"), done);
  });
}

void MediaSession::createAnswer(TextCallback done) {
  runPromise("create-answer", nullptr, [done](const GstStructure* reply) {
    settleCreated(reply, "answer", QStringLiteral("No answer was created"), done);
  });
}

void MediaSession::setDescription(const char* signal, SdpType type, const QString& sdp, DoneCallback done) {
  auto message = sdp::Message::parse(sdp);
  if (!message) return done(QStringLiteral("The session description cannot be parsed"));
  struct Ctx {
    QPointer<MediaSession> self;
    DoneCallback done;
    std::shared_ptr<SsrcFilter> filter;  // set for a remote description
    std::optional<sdp::Message> remote;
  };
  auto* ctx = new Ctx{this, std::move(done), nullptr, std::nullopt};
  if (!strcmp(signal, "set-remote-description") && type != SdpType::Rollback) {
    ctx->filter = ssrcFilter_;
    ctx->remote = *message;
  }
  GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(gstSdpType(type), message->release());
  GstPromise* promise = gst_promise_new_with_change_func(
      [](GstPromise* p, gpointer data) {
        auto* c = static_cast<Ctx*>(data);
        const QString error = gst_promise_get_reply(p) ? replyError(gst_promise_get_reply(p)) : QString();
        // On webrtcbin's thread, once it took the description's streams in: from here on they get through.
        if (error.isEmpty() && c->filter) c->filter->setRemoteDescription(*c->remote);
        if (c->self) postToQt(c->self.data(), [done = c->done, error] { done(error); });
      },
      ctx, [](gpointer data) { delete static_cast<Ctx*>(data); });
  g_signal_emit_by_name(webrtc_, signal, desc, promise);
  gst_promise_unref(promise);
  gst_webrtc_session_description_free(desc);
}

void MediaSession::setLocalDescription(SdpType type, const QString& sdp, DoneCallback done) {
  setDescription("set-local-description", type, sdp, std::move(done));
}

void MediaSession::setRemoteDescription(SdpType type, const QString& sdp, DoneCallback done) {
  setDescription("set-remote-description", type, sdp, std::move(done));
}

void MediaSession::addIceCandidate(int section, const QString& candidate) {
  QString c = candidate;
  if (c.startsWith(QLatin1String("a="))) c.remove(0, 2);
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", guint(section), c.toUtf8().constData());
}

QString MediaSession::localDescription() const {
  GstWebRTCSessionDescription* desc = nullptr;
  g_object_get(webrtc_, "local-description", &desc, nullptr);
  if (!desc) return {};
  gchar* text = gst_sdp_message_as_text(desc->sdp);
  const QString sdp = QString::fromUtf8(text);
  g_free(text);
  gst_webrtc_session_description_free(desc);
  return sdp;
}

void MediaSession::onIceCandidate(GstElement*, unsigned mline, char* candidate, void* data) {
  auto* self = static_cast<MediaSession*>(data);
  const QString c = QString::fromUtf8(candidate);
  postToQt(self, [self, mline, c] { Q_EMIT self->iceCandidate(int(mline), c); });
}

void MediaSession::onNotify(GstElement* webrtc, void* pspec, void* data) {
  auto* self = static_cast<MediaSession*>(data);
  const QByteArray name = g_param_spec_get_name(static_cast<GParamSpec*>(pspec));
  int value = 0;
  g_object_get(webrtc, name.constData(), &value, nullptr);
  postToQt(self, [self, name, value] {
    if (name == "ice-gathering-state") {
      const auto s = gatheringFrom(value);
      if (s == self->gathering_) return;
      self->gathering_ = s;
      Q_EMIT self->iceGatheringStateChanged(s);
    } else if (name == "ice-connection-state") {
      const auto s = iceFrom(value);
      if (s == self->ice_) return;
      self->ice_ = s;
      Q_EMIT self->iceConnectionStateChanged(s);
    } else {
      const auto s = connectionFrom(value);
      if (s == self->connection_) return;
      self->connection_ = s;
      Q_EMIT self->connectionStateChanged(s);
    }
  });
}

void MediaSession::onPadAdded(GstElement*, GstPad* pad, void* data) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  static_cast<MediaSession*>(data)->receive_->link(pad);
}

// Runs on the thread that posts; every message is dropped here, and so released here.
int MediaSession::onBusMessage(GstBus*, GstMessage* message, void* data) {
  auto* self = static_cast<MediaSession*>(data);
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    const QString source = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
    const QString text = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(error ? error->message : "media error"), source);
    if (self->stopping_) {
      // The association and the transports fail one after the other as the pipeline goes down.
      base::mediaLogger().d(QStringLiteral("[Rtc] while stopping: ") + text);
    } else if (source.startsWith(QLatin1String("sctp"))) {
      // The data channels' association, not the media: the far end closed it, or replaced the transport
      // under it; the channels report their own closing.
      base::mediaLogger().i(QStringLiteral("[Rtc] data channel association ended: ") + text);
    } else {
      const QString details = QString::fromUtf8(debug ? debug : "");
      base::mediaLogger().w(QStringLiteral("[Rtc] pipeline error: %1 %2").arg(text, details).trimmed());
      postToQt(self, [self, text] { Q_EMIT self->failed(text); });
    }
    if (error) g_error_free(error);
    g_free(debug);
  }
  gst_message_unref(message);
  return GST_BUS_DROP;
}

}  // namespace tolvane::rtc

#include "platform/rtc/media_session.h"

#include "base/media_log.h"
#include "platform/rtc/audio_device_pipe.h"
#include "platform/rtc/gst_support.h"
#include "platform/rtc/level_meter.h"
#include "platform/rtc/ssrc_filter.h"
#include "platform/rtc/video_capture_pipe.h"
#include "platform/rtc/video_fit.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QHash>

#include <set>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tolvane::rtc {

namespace {

std::atomic<int> sessionSerial{0};
std::atomic<int> liveSessions{0};

QString camelCase(const char* dashed) {
  QString out;
  bool upper = false;
  for (const char* p = dashed; *p; ++p) {
    if (*p == '-' || *p == '_') {
      upper = true;
    } else {
      out += upper ? QChar::fromLatin1(*p).toUpper() : QChar::fromLatin1(*p);
      upper = false;
    }
  }
  return out;
}

// The report's name of a field of webrtcbin's statistics. A meter reads the statistics ten times a second,
// and every read names the same few hundred fields again: each is spelled once per thread.
const QString& statsKey(GQuark field) {
  thread_local QHash<GQuark, QString> names;
  auto it = names.find(field);
  if (it == names.end()) it = names.insert(field, camelCase(g_quark_to_string(field)));
  return *it;
}

QString statsTypeName(int type) {
  switch (type) {
    case GST_WEBRTC_STATS_CODEC:
      return QStringLiteral("codec");
    case GST_WEBRTC_STATS_INBOUND_RTP:
      return QStringLiteral("inbound-rtp");
    case GST_WEBRTC_STATS_OUTBOUND_RTP:
      return QStringLiteral("outbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP:
      return QStringLiteral("remote-inbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP:
      return QStringLiteral("remote-outbound-rtp");
    case GST_WEBRTC_STATS_CSRC:
      return QStringLiteral("csrc");
    case GST_WEBRTC_STATS_PEER_CONNECTION:
      return QStringLiteral("peer-connection");
    case GST_WEBRTC_STATS_DATA_CHANNEL:
      return QStringLiteral("data-channel");
    case GST_WEBRTC_STATS_STREAM:
      return QStringLiteral("stream");
    case GST_WEBRTC_STATS_TRANSPORT:
      return QStringLiteral("transport");
    case GST_WEBRTC_STATS_CANDIDATE_PAIR:
      return QStringLiteral("candidate-pair");
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE:
      return QStringLiteral("local-candidate");
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE:
      return QStringLiteral("remote-candidate");
    case GST_WEBRTC_STATS_CERTIFICATE:
      return QStringLiteral("certificate");
    default:
      return QStringLiteral("unknown");
  }
}

QVariant toVariant(const GValue* v) {
  if (G_VALUE_HOLDS_STRING(v)) return QString::fromUtf8(g_value_get_string(v));
  if (G_VALUE_HOLDS_UINT(v)) return qulonglong(g_value_get_uint(v));
  if (G_VALUE_HOLDS_INT(v)) return qlonglong(g_value_get_int(v));
  if (G_VALUE_HOLDS_UINT64(v)) return qulonglong(g_value_get_uint64(v));
  if (G_VALUE_HOLDS_INT64(v)) return qlonglong(g_value_get_int64(v));
  if (G_VALUE_HOLDS_DOUBLE(v)) return g_value_get_double(v);
  if (G_VALUE_HOLDS_BOOLEAN(v)) return bool(g_value_get_boolean(v));
  if (G_VALUE_HOLDS_ENUM(v)) return qlonglong(g_value_get_enum(v));
  return {};
}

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

GstCaps* codecCaps(const QList<sdp::Codec>& codecs) {
  GstCaps* caps = gst_caps_new_empty();
  for (const sdp::Codec& c : codecs) {
    GstStructure* s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, c.isVideo() ? "video" : "audio",
                                        "encoding-name",
                                        G_TYPE_STRING, c.name.toUpper().toUtf8().constData(), "clock-rate", G_TYPE_INT,
                                        c.clockRate, "payload", G_TYPE_INT, c.payloadType, nullptr);
    // Key-frame requests (PLI) both ways: a picture lost is repaired at the next key frame.
    if (c.isVideo()) gst_structure_set(s, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, nullptr);
    if (c.channels > 1)
      gst_structure_set(s, "encoding-params", G_TYPE_STRING, QByteArray::number(c.channels).constData(), nullptr);
    for (const QString& param : c.fmtp.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString key = param.section(QLatin1Char('='), 0, 0).trimmed();
      const QString value = param.section(QLatin1Char('='), 1).trimmed();
      if (!key.isEmpty())
        gst_structure_set(s, key.toUtf8().constData(), G_TYPE_STRING, value.toUtf8().constData(), nullptr);
    }
    gst_caps_append_structure(caps, s);
  }
  return caps;
}

QString escapeUserInfo(const QString& s) {
  gchar* e = g_uri_escape_string(s.toUtf8().constData(), nullptr, FALSE);
  const QString out = QString::fromUtf8(e);
  g_free(e);
  return out;
}

// "turn:host:port?transport=tcp" -> webrtcbin's "turn://user:pass@host:port?transport=tcp".
QString turnUri(const QString& url, const IceServer& server) {
  const int colon = url.indexOf(QLatin1Char(':'));
  const QString scheme = url.left(colon);
  QString rest = url.mid(colon + 1);
  if (rest.startsWith(QLatin1String("//"))) rest.remove(0, 2);
  return scheme + QStringLiteral("://") + escapeUserInfo(server.username) + QLatin1Char(':') +
         escapeUserInfo(server.credential) + QLatin1Char('@') + rest;
}

}  // namespace

struct MediaSession::Section {
  int index = 0;
  bool video = false;
  GstPad* webrtcSink = nullptr;
  // sending: device pipeline -> bridge -> encoder branch in the call pipeline
  std::optional<sdp::Codec> codec;
  bool announced = false;
  TrackPtr source;
  QMetaObject::Connection sourceEnabled;
  QMetaObject::Connection sourceEnded;
  BufferBridge sendBridge;
  std::unique_ptr<AudioDevicePipe> capture;
  std::unique_ptr<VideoCapturePipe> videoCapture;
  GstElement* sendBin = nullptr;
  GstElement* sendValve = nullptr;
  GstElement* sendVolume = nullptr;  // audio: the track's mute
  GstElement* sendBlank = nullptr;   // video: blanks the picture of a disabled track
  QString sendKey;                   // what the encoder branch was built for
  std::atomic<bool> sending{false};
  LevelMeter sendMeter;
  // receiving (the streaming thread fills these in, under the session's mutex)
  GstElement* recvValve = nullptr;
  GstElement* recvVolume = nullptr;
  QByteArray recvEncoding;  // what the receive branch decodes
  std::atomic<bool> receiving{false};
  LevelMeter recvMeter;
  TrackPtr remote;
  QList<QMetaObject::Connection> remoteConnections;
  std::mutex playbackMutex;
  std::unique_ptr<AudioDevicePipe> playback;
  std::optional<QString> playbackDevice;
  std::shared_ptr<VideoFrameReceiver> frameReceiver;  // video, under playbackMutex
  std::shared_ptr<VideoFit> recvFit;                  // video: the receive branch's scaler, under playbackMutex
  std::atomic<bool> remoteEnabled{true};
};

MediaSession::MediaSession(const Configuration& config, QObject* parent)
    : QObject(parent), config_(config), ssrcFilter_(std::make_shared<SsrcFilter>()) {
  ensureGstreamer();
  ++liveSessions;
  const int serial = ++sessionSerial;
  pipeline_ = gst_pipeline_new(QByteArray("tolvane-call-" + QByteArray::number(serial)).constData());
  webrtc_ = makeElement("webrtcbin", "webrtc");
  g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", guint(config.jitterBufferMs),
               nullptr);
  if (config.iceTransportPolicy == IceTransportPolicy::Relay) {
    g_object_set(webrtc_, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
  }
  GObject* ice = nullptr;
  g_object_get(webrtc_, "ice-agent", &ice, nullptr);
  if (ice) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp")) {
      g_object_set(ice, "ice-tcp", gboolean(config.tcpCandidates), nullptr);
    }
    GObject* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
      // Keepalives that expect an answer, so a far end that vanished turns the connection to failed;
      // and no UPnP search on every call.
      g_object_set(agent, "keepalive-conncheck", TRUE, "upnp", FALSE, nullptr);
      g_object_unref(agent);
    }
    for (const QString& address : config.localAddresses) {
      gboolean ok = FALSE;
      g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &ok);
      if (!ok) base::mediaLogger().w(QStringLiteral("[Rtc] local address refused: %1").arg(address));
    }
    g_object_unref(ice);
  }
  for (const IceServer& server : config.iceServers) {
    for (const QString& url : server.urls) {
      if (url.startsWith(QLatin1String("stun:"))) {
        g_object_set(webrtc_, "stun-server", QString(QStringLiteral("stun://") + url.mid(5)).toUtf8().constData(),
                     nullptr);
      } else if (url.startsWith(QLatin1String("turn:")) || url.startsWith(QLatin1String("turns:"))) {
        gboolean ok = FALSE;
        g_signal_emit_by_name(webrtc_, "add-turn-server", turnUri(url, server).toUtf8().constData(), &ok);
        if (!ok) base::mediaLogger().w(QStringLiteral("[Rtc] TURN server refused: %1").arg(url));
      }
    }
  }
  // The echo canceller finds its probe by name, so each call has its own.
  echoProbeName_ = QStringLiteral("tolvane-echo-%1").arg(serial);
  echoProbe_ = makeElement("webrtcechoprobe", echoProbeName_.toUtf8().constData());
  gst_bin_add_many(GST_BIN(pipeline_), webrtc_, echoProbe_, nullptr);

  g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(&MediaSession::onIceCandidate), this);
  g_signal_connect(webrtc_, "notify::ice-gathering-state", G_CALLBACK(&MediaSession::onNotify), this);
  g_signal_connect(webrtc_, "notify::ice-connection-state", G_CALLBACK(&MediaSession::onNotify), this);
  g_signal_connect(webrtc_, "notify::connection-state", G_CALLBACK(&MediaSession::onNotify), this);
  g_signal_connect(webrtc_, "pad-added", G_CALLBACK(&MediaSession::onPadAdded), this);
  g_signal_connect(webrtc_, "on-data-channel", G_CALLBACK(&MediaSession::onDataChannel), this);
  guardReceivedStreams();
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
  for (auto& s : sections_) {
    if (s->webrtcSink) {
      gst_element_release_request_pad(webrtc_, s->webrtcSink);
      gst_object_unref(s->webrtcSink);
    }
  }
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
  for (auto& s : sections_) {
    QObject::disconnect(s->sourceEnabled);
    QObject::disconnect(s->sourceEnded);
    for (const auto& c : s->remoteConnections) QObject::disconnect(c);
    s->remoteConnections.clear();
    s->capture.reset();
    s->videoCapture.reset();
    s->sendBridge.setTarget(nullptr);
  }
  g_signal_handlers_disconnect_by_data(webrtc_, this);
  {
    // Disconnecting does not wait for a pad-added handler already running on a streaming thread; this
    // lock does, and the flag keeps any later one from adding elements while the pipeline goes down.
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_ = true;
  releaseChannels();
  bringToNull(pipeline_);
  for (auto& s : sections_) {
    std::lock_guard lock(s->playbackMutex);
    s->playback.reset();
    s->frameReceiver.reset();
  }
}

void MediaSession::releaseChannels() {
  std::map<QString, GstWebRTCDataChannel*> channels;
  {
    std::lock_guard lock(mutex_);
    channels.swap(channels_);
  }
  for (auto& [label, channel] : channels) {
    g_signal_handlers_disconnect_by_data(channel, this);
    // Closed while its association still stands: the far end learns that the channel ends here, rather than
    // seeing the association fail under it when the transport goes.
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN || state == GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING)
      gst_webrtc_data_channel_close(channel);
    g_object_unref(channel);
  }
}

void MediaSession::createDataChannel(const DataChannelInit& init) {
  GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(init.ordered), nullptr);
  if (init.maxRetransmits >= 0) gst_structure_set(options, "max-retransmits", G_TYPE_INT, init.maxRetransmits, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(webrtc_, "create-data-channel", init.label.toUtf8().constData(), options, &channel);
  gst_structure_free(options);
  if (!channel) {
    base::mediaLogger().w(QStringLiteral("[Rtc] data channel refused: %1").arg(init.label));
    return;
  }
  adoptChannel(channel);
}

void MediaSession::onDataChannel(GstElement*, GstWebRTCDataChannel* channel, void* data) {
  static_cast<MediaSession*>(data)->adoptChannel(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)));
}

namespace {

QString channelLabel(GstWebRTCDataChannel* channel) {
  gchar* label = nullptr;
  g_object_get(channel, "label", &label, nullptr);
  const QString text = QString::fromUtf8(label);
  g_free(label);
  return text;
}

bool channelOpen(GstWebRTCDataChannel* channel) {
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
  g_object_get(channel, "ready-state", &state, nullptr);
  return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
}

}  // namespace

// Channel callbacks come on the SCTP threads: copy, then hop to the Qt thread.
void MediaSession::adoptChannel(GstWebRTCDataChannel* channel) {
  const QString label = channelLabel(channel);
  {
    std::lock_guard lock(mutex_);
    GstWebRTCDataChannel*& slot = channels_[label];
    if (slot) {
      g_signal_handlers_disconnect_by_data(slot, this);
      g_object_unref(slot);
    }
    slot = channel;
  }
  g_signal_connect(channel, "on-open", G_CALLBACK(+[](GstWebRTCDataChannel* c, gpointer d) {
                     auto* self = static_cast<MediaSession*>(d);
                     const QString label = channelLabel(c);
                     postToQt(self, [self, label] { Q_EMIT self->dataChannelOpened(label); });
                   }),
                   this);
  g_signal_connect(channel, "on-message-data", G_CALLBACK(+[](GstWebRTCDataChannel* c, GBytes* bytes, gpointer d) {
                     auto* self = static_cast<MediaSession*>(d);
                     gsize size = 0;
                     const auto* raw = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
                     const QByteArray copy(raw, qsizetype(size));
                     const QString label = channelLabel(c);
                     postToQt(self, [self, label, copy] { Q_EMIT self->dataReceived(label, copy); });
                   }),
                   this);
  g_signal_connect(channel, "on-message-string", G_CALLBACK(+[](GstWebRTCDataChannel* c, gchar* text, gpointer d) {
                     auto* self = static_cast<MediaSession*>(d);
                     const QByteArray copy(text ? text : "");
                     const QString label = channelLabel(c);
                     postToQt(self, [self, label, copy] { Q_EMIT self->dataReceived(label, copy); });
                   }),
                   this);
  if (channelOpen(channel)) postToQt(this, [this, label] { Q_EMIT dataChannelOpened(label); });
}

bool MediaSession::sendData(const QString& label, const QByteArray& bytes) {
  GstWebRTCDataChannel* channel = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto it = channels_.find(label);
    if (it != channels_.end()) channel = GST_WEBRTC_DATA_CHANNEL(g_object_ref(it->second));
  }
  if (!channel) return false;
  bool sent = false;
  if (channelOpen(channel)) {
    GBytes* data = g_bytes_new(bytes.constData(), gsize(bytes.size()));
    GError* error = nullptr;
    sent = gst_webrtc_data_channel_send_data_full(channel, data, &error);
    if (error) {
      base::mediaLogger().w(
          QStringLiteral("[Rtc] data not sent on %1: %2").arg(label, QString::fromUtf8(error->message)));
      g_error_free(error);
    }
    g_bytes_unref(data);
  }
  g_object_unref(channel);
  return sent;
}

MediaSession::Section* MediaSession::section(int index) {
  return index >= 0 && index < int(sections_.size()) ? sections_[size_t(index)].get() : nullptr;
}

void MediaSession::addSections(const QList<QList<sdp::Codec>>& codecsPerSection) {
  for (const auto& codecs : codecsPerSection) {
    auto s = std::make_unique<Section>();
    s->index = int(sections_.size());
    if (codecs.isEmpty()) {
      // Nothing we carry: webrtcbin answers the section by itself and nothing is sent on it.
      sections_.push_back(std::move(s));
      continue;
    }
    s->video = codecs.first().isVideo();
    // Unnamed: webrtcbin numbers the pads it makes for sections we do not carry from the same count.
    s->webrtcSink = gst_element_request_pad_simple(webrtc_, "sink_%u");
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_object_get(s->webrtcSink, "transceiver", &trans, nullptr);
    if (trans) {
      GstCaps* caps = codecCaps(codecs);
      g_object_set(trans, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, "codec-preferences", caps,
                   nullptr);
      gst_caps_unref(caps);
      gst_object_unref(trans);
    }
    sections_.push_back(std::move(s));
  }
}

void MediaSession::addReceiveSections(const QList<QList<sdp::Codec>>& codecsPerSection) {
  // The streaming thread looks sections up when it links a receive branch.
  std::lock_guard lock(mutex_);
  for (const auto& codecs : codecsPerSection) {
    auto s = std::make_unique<Section>();
    s->index = int(sections_.size());
    s->video = !codecs.isEmpty() && codecs.first().isVideo();
    sections_.push_back(std::move(s));
  }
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

}  // namespace

void MediaSession::createOffer(TextCallback done) {
  runPromise("create-offer", nullptr, [done](const GstStructure* reply) {
    const QString error = replyError(reply);
    GstWebRTCSessionDescription* desc = nullptr;
    if (error.isEmpty()) gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
    if (!desc) return done({}, error.isEmpty() ? QStringLiteral("No offer was created") : error);
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    const QString sdp = QString::fromUtf8(text);
    g_free(text);
    gst_webrtc_session_description_free(desc);
    done(sdp, {});
  });
}

void MediaSession::createAnswer(TextCallback done) {
  runPromise("create-answer", nullptr, [done](const GstStructure* reply) {
    const QString error = replyError(reply);
    GstWebRTCSessionDescription* desc = nullptr;
    if (error.isEmpty()) gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
    if (!desc) return done({}, error.isEmpty() ? QStringLiteral("No answer was created") : error);
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    const QString sdp = QString::fromUtf8(text);
    g_free(text);
    gst_webrtc_session_description_free(desc);
    done(sdp, {});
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

namespace {

bool mediaSessionAdmitsBuffer(SsrcFilter& filter, GstBuffer* buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
  const bool admitted = filter.admits(map.data, map.size);
  gst_buffer_unmap(buffer, &map);
  return admitted;
}

GstPadProbeReturn mediaSessionFilterStreams(GstPad*, GstPadProbeInfo* info, gpointer data) {
  SsrcFilter& filter = **static_cast<std::shared_ptr<SsrcFilter>*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
    return mediaSessionAdmitsBuffer(filter, GST_PAD_PROBE_INFO_BUFFER(info)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
  if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST)) return GST_PAD_PROBE_OK;
  GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
  bool all = true;
  for (guint i = 0; i < gst_buffer_list_length(list) && all; ++i)
    all = mediaSessionAdmitsBuffer(filter, gst_buffer_list_get(list, i));
  if (all) return GST_PAD_PROBE_OK;
  list = gst_buffer_list_make_writable(list);
  for (guint i = gst_buffer_list_length(list); i-- > 0;) {
    if (!mediaSessionAdmitsBuffer(filter, gst_buffer_list_get(list, i))) gst_buffer_list_remove(list, i, 1);
  }
  GST_PAD_PROBE_INFO_DATA(info) = list;
  return gst_buffer_list_length(list) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void mediaSessionOnRtpbinPad(GstElement*, GstPad* pad, gpointer data) {
  gchar* name = gst_pad_get_name(pad);
  // RTP only: webrtcbin hands the RTP session its RTCP on a pad of its own.
  if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK && g_str_has_prefix(name, "recv_rtp_sink_")) {
    auto* filter = new std::shared_ptr<SsrcFilter>(*static_cast<std::shared_ptr<SsrcFilter>*>(data));
    gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), &mediaSessionFilterStreams,
        filter, [](gpointer f) { delete static_cast<std::shared_ptr<SsrcFilter>*>(f); });
  }
  g_free(name);
}

}  // namespace

// The RTP session inside webrtcbin receives each transport's packets on a request pad it makes when the
// transport is set up; each gets the filter as it appears.
void MediaSession::guardReceivedStreams() {
  GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin");
  if (!rtpbin) {
    base::mediaLogger().w(QStringLiteral("[Rtc] webrtcbin has no RTP session to guard"));
    return;
  }
  g_signal_connect_data(rtpbin, "pad-added", G_CALLBACK(&mediaSessionOnRtpbinPad),
                        new std::shared_ptr<SsrcFilter>(ssrcFilter_),
                        [](gpointer f, GClosure*) { delete static_cast<std::shared_ptr<SsrcFilter>*>(f); },
                        GConnectFlags(0));
  gst_object_unref(rtpbin);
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
  static_cast<MediaSession*>(data)->linkReceiveBranch(pad);
}

// Runs on a streaming thread: the pad must be linked before its first buffer, or the transport stops.
void MediaSession::linkReceiveBranch(GstPad* pad) {
  int mline = 0;
  GstWebRTCRTPTransceiver* trans = nullptr;
  g_object_get(pad, "transceiver", &trans, nullptr);
  if (trans) {
    guint m = 0;
    g_object_get(trans, "mlineindex", &m, nullptr);
    mline = int(m);
    gst_object_unref(trans);
  }
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const GstStructure* st = caps ? gst_caps_get_structure(caps, 0) : nullptr;
  const QByteArray encoding = st && gst_structure_get_string(st, "encoding-name")
                                  ? QByteArray(gst_structure_get_string(st, "encoding-name")).toUpper()
                                  : QByteArray();
  if (caps) gst_caps_unref(caps);

  std::lock_guard lock(mutex_);
  if (stopped_) return;
  Section* s = section(mline);
  const char* depayName = nullptr;
  const char* decoderName = nullptr;
  if (encoding == "OPUS") {
    depayName = "rtpopusdepay";
    decoderName = "opusdec";
  } else if (encoding == "PCMU") {
    depayName = "rtppcmudepay";
    decoderName = "mulawdec";
  } else if (encoding == "PCMA") {
    depayName = "rtppcmadepay";
    decoderName = "alawdec";
  }
  if (s && s->recvValve && takeOverReceiveBranch(pad, s, encoding)) return;
  if (s && s->video && !s->recvValve && (encoding == "VP8" || encoding == "H264")) {
    linkVideoReceiveBranch(pad, s, encoding == "H264");
    s->recvEncoding = encoding;
    return;
  }
  GstElement* sink = nullptr;
  if (!s || s->video || !depayName || s->recvValve) {
    // Media this layer does not play still has to go somewhere.
    discardStream(pad);
    return;
  }
  GstElement* valve = gst_element_factory_make("valve", nullptr);
  GstElement* depay = gst_element_factory_make(depayName, nullptr);
  GstElement* decoder = gst_element_factory_make(decoderName, nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* volume = gst_element_factory_make("volume", nullptr);
  sink = gst_element_factory_make("appsink", nullptr);
  GstCaps* rawCaps = gst_caps_from_string(kCallAudioCaps);
  g_object_set(sink, "sync", FALSE, "max-buffers", 10u, "drop", TRUE, "caps", rawCaps, nullptr);
  gst_caps_unref(rawCaps);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (!sample) return GST_FLOW_OK;
    auto* sec = static_cast<Section*>(data);
    {
      std::lock_guard lock(sec->playbackMutex);
      if (sec->playback) sec->playback->push(gst_sample_get_buffer(sample));
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, s, nullptr);
  if (encoding == "OPUS") g_object_set(decoder, "use-inband-fec", TRUE, "plc", TRUE, nullptr);
  g_object_set(valve, "drop", gboolean(!s->receiving), nullptr);
  gst_bin_add_many(GST_BIN(pipeline_), valve, depay, decoder, convert, resample, volume, sink, nullptr);
  // Only the first section's audio feeds the echo canceller; calls have one audio section.
  if (mline == 0) {
    gst_element_link_many(valve, depay, decoder, convert, resample, volume, echoProbe_, sink, nullptr);
  } else {
    gst_element_link_many(valve, depay, decoder, convert, resample, volume, sink, nullptr);
  }
  // The far end's level as received, before our volume and mute.
  s->recvMeter.attach(volume);
  for (GstElement* e : {sink, volume, resample, convert, decoder, depay, valve}) {
    gst_element_sync_state_with_parent(e);
  }
  GstPad* valveSink = gst_element_get_static_pad(valve, "sink");
  gst_pad_link(pad, valveSink);
  gst_object_unref(valveSink);
  s->recvValve = valve;
  s->recvVolume = volume;
  s->recvEncoding = encoding;
  postToQt(this, [this, mline] {
    applyRemoteTrack(mline);
    Q_EMIT remoteMediaStarted(mline);
  });
}

void MediaSession::discardStream(GstPad* pad) {
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
  gst_bin_add(GST_BIN(pipeline_), sink);
  gst_element_sync_state_with_parent(sink);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
}

// A new stream (a new SSRC) in a section whose branch another stream fed: a far end that gives a section
// over to another track, as a media server does with one whose track went away, sends it as a new stream.
// The newest stream is the section's; the one before it has ended, and what is left of it is discarded.
bool MediaSession::takeOverReceiveBranch(GstPad* pad, Section* s, const QByteArray& encoding) {
  if (encoding.isEmpty() || encoding != s->recvEncoding) return false;
  GstPad* valveSink = gst_element_get_static_pad(s->recvValve, "sink");
  if (GstPad* old = gst_pad_get_peer(valveSink)) {
    gst_pad_unlink(old, valveSink);
    discardStream(old);
    gst_object_unref(old);
  }
  // The old stream may have closed the branch with its end of stream (the RTP session lets a quiet source
  // go): past the valve, the branch starts afresh for the new one. The flush goes out of the valve's own
  // source pad, so that pad forgets the old segment too: the RTP session hands every stream the same
  // segment, and a pad that still holds it would not pass it on again, leaving the depayloader without one.
  GstPad* valveSrc = gst_element_get_static_pad(s->recvValve, "src");
  gst_pad_push_event(valveSrc, gst_event_new_flush_start());
  gst_pad_push_event(valveSrc, gst_event_new_flush_stop(TRUE));
  gst_object_unref(valveSrc);
  gst_pad_link(pad, valveSink);
  gst_object_unref(valveSink);
  const int index = s->index;
  postToQt(this, [this, index] {
    applyRemoteTrack(index);
    Q_EMIT remoteMediaStarted(index);
  });
  return true;
}

// As the audio branch, on the streaming thread and under the mutex: valve ! depay ! decoder ! appsink, the
// appsink handing each picture to the track's receiver while one is set.
void MediaSession::linkVideoReceiveBranch(GstPad* pad, Section* s, bool h264) {
  GstElement* valve = makeElement("valve");
  GstElement* depay = makeElement(h264 ? "rtph264depay" : "rtpvp8depay");
  // A depayloader that lost part of a picture asks the sender for a key frame, and shows nothing until then.
  g_object_set(depay, "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
  GstElement* parse = h264 ? makeElement("h264parse") : nullptr;
  GstElement* decoder = makeElement(h264 ? firstFactory({"openh264dec", "avdec_h264"}) : "vp8dec");
  // Scaled and converted here to the size the track is shown at, off the UI thread; the size follows the
  // track from the Qt thread once the branch is announced there.
  auto fit = std::make_shared<VideoFit>();
  GstElement* sink = makeElement("appsink");
  // Shown as it arrives (the jitter buffer has paced it); a slow consumer loses pictures, not time.
  g_object_set(sink, "sync", FALSE, "max-buffers", 2u, "drop", TRUE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (!sample) return GST_FLOW_OK;
    auto* sec = static_cast<Section*>(data);
    std::shared_ptr<VideoFrameReceiver> receiver;
    {
      std::lock_guard lock(sec->playbackMutex);
      receiver = sec->frameReceiver;
    }
    if (receiver && sec->remoteEnabled) receiver->deliver(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, s, nullptr);
  g_object_set(valve, "drop", gboolean(!s->receiving), nullptr);
  gst_bin_add_many(GST_BIN(pipeline_), valve, depay, decoder, sink, nullptr);
  fit->addTo(GST_BIN(pipeline_));
  if (parse) {
    gst_bin_add(GST_BIN(pipeline_), parse);
    gst_element_link_many(valve, depay, parse, decoder, fit->first(), nullptr);
  } else {
    gst_element_link_many(valve, depay, decoder, fit->first(), nullptr);
  }
  gst_element_link(fit->last(), sink);
  for (GstElement* e : {sink, fit->last(), fit->first(), decoder, parse, depay, valve}) {
    if (e) gst_element_sync_state_with_parent(e);
  }
  {
    std::lock_guard lock(s->playbackMutex);
    s->recvFit = std::move(fit);
  }
  GstPad* valveSink = gst_element_get_static_pad(valve, "sink");
  gst_pad_link(pad, valveSink);
  gst_object_unref(valveSink);
  s->recvValve = valve;
  const int index = s->index;
  postToQt(this, [this, index] {
    applyRemoteTrack(index);
    Q_EMIT remoteMediaStarted(index);
  });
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

void MediaSession::setSendCodec(int index, const sdp::Codec& codec) {
  Section* s = section(index);
  if (!s || !s->webrtcSink || (s->codec && *s->codec == codec)) return;
  s->codec = codec;
  rebuildSendBranch(index);
}

void MediaSession::announceSendCodec(int index, const sdp::Codec& codec) {
  Section* s = section(index);
  if (!s || !s->webrtcSink || s->announced) return;
  s->announced = true;
  const QByteArray id = "tolvane-send-" + QByteArray::number(index);
  gst_pad_send_event(s->webrtcSink, gst_event_new_stream_start(id.constData()));
  GstCaps* caps = codecCaps({codec});
  gst_pad_send_event(s->webrtcSink, gst_event_new_caps(caps));
  gst_caps_unref(caps);
}

void MediaSession::setSource(int index, const TrackPtr& track) {
  Section* s = section(index);
  if (!s || !s->webrtcSink || s->source == track) return;
  QObject::disconnect(s->sourceEnabled);
  s->source = track;
  QObject::disconnect(s->sourceEnded);
  if (track) {
    s->sourceEnabled = connect(track.get(), &MediaStreamTrack::enabledChanged, this, [this, index] {
      if (Section* sec = section(index)) applySourceEnabled(sec);
    });
    // A stopped track releases its microphone or camera at once.
    s->sourceEnded =
        connect(track.get(), &MediaStreamTrack::endedChanged, this, [this, index] { rebuildSendBranch(index); });
  }
  rebuildSendBranch(index);
}

void MediaSession::setSending(int index, bool sending) {
  Section* s = section(index);
  if (!s) return;
  s->sending = sending;
  if (s->sendValve) g_object_set(s->sendValve, "drop", gboolean(!sending), nullptr);
}

void MediaSession::setReceiving(int index, bool receiving) {
  std::lock_guard lock(mutex_);
  Section* s = section(index);
  if (!s) return;
  s->receiving = receiving;
  if (s->recvValve) g_object_set(s->recvValve, "drop", gboolean(!receiving), nullptr);
}

namespace {

QString encoderKey(const sdp::Codec& c, const AudioProcessing& ap) {
  return QStringLiteral("%1/%2/%3%4%5")
      .arg(c.name)
      .arg(c.payloadType)
      .arg(int(ap.echoCancellation))
      .arg(int(ap.noiseSuppression))
      .arg(int(ap.autoGainControl));
}

QString encoderKey(const sdp::Codec& c, const VideoSourceChoice& v) {
  return QStringLiteral("%1/%2/%3x%4@%5").arg(c.name).arg(c.payloadType).arg(v.maxWidth).arg(v.maxHeight).arg(v.maxFps);
}

}  // namespace

void MediaSession::rebuildSendBranch(int index) {
  Section* s = section(index);
  // The source first: it pushes into the encoder branch.
  s->capture.reset();
  s->videoCapture.reset();
  // Without a source the branch sends nothing worth cleaning, and the echo canceller has no probe to find in
  // a pipeline that plays nothing yet: no processing then.
  const AudioProcessing processing =
      s->source ? s->source->processing()
                : AudioProcessing{.echoCancellation = false, .noiseSuppression = false, .autoGainControl = false};
  const VideoSourceChoice picture = s->source ? s->source->videoSource() : VideoSourceChoice{};
  const QString key = !s->codec  ? QString()
                      : s->video ? encoderKey(*s->codec, picture)
                                 : encoderKey(*s->codec, processing);
  if (key != s->sendKey) {
    dropSendBranch(s);
    if (s->codec && s->video)
      buildVideoEncoder(s, picture);
    else if (s->codec)
      buildEncoder(s, processing);
    s->sendKey = s->sendBin ? key : QString();
  }
  s->sendMeter.reset();
  if (!s->sendBin || !s->source || s->source->ended()) return;
  applySourceEnabled(s);
  Section* sec = s;
  if (!s->video) {
    s->capture = AudioDevicePipe::capture(s->source->deviceId(), [sec](GstBuffer* b) { sec->sendBridge.push(b); });
    return;
  }
  // A source that fails or goes away ends its track; the call and its other media go on.
  auto end = [this, track = std::weak_ptr<MediaStreamTrack>(s->source)](const QString& why) {
    postToQt(this, [track, why] {
      if (auto t = track.lock()) {
        base::mediaLogger().w(QStringLiteral("[Rtc] video source ended: ") + why);
        t->stop();
      }
    });
  };
  QString error;
  s->videoCapture = VideoCapturePipe::start(
      picture, [sec](GstSample* sample) { sec->sendBridge.push(sample); }, end, &error);
  if (!s->videoCapture) end(error);
}

void MediaSession::dropSendBranch(Section* s) {
  if (!s->sendBin) return;
  s->sendBridge.setTarget(nullptr);
  // Stopped before it is unlinked: setting it to NULL waits for its streaming thread, which would otherwise
  // be in the middle of an encode and a push into a pad that goes away (and report "not linked" as an error).
  // Its state is locked first: a state change of the pipeline (webrtcbin's run on a thread of their own)
  // could otherwise set it back to PLAYING before it is removed, and it was then disposed with
  // its appsrc thread still feeding the encoder.
  gst_element_set_locked_state(s->sendBin, TRUE);
  gst_element_set_state(s->sendBin, GST_STATE_NULL);
  GstPad* src = gst_element_get_static_pad(s->sendBin, "src");
  gst_pad_unlink(src, s->webrtcSink);
  gst_object_unref(src);
  gst_bin_remove(GST_BIN(pipeline_), s->sendBin);
  s->sendBin = s->sendValve = s->sendVolume = s->sendBlank = nullptr;
  s->sendKey.clear();
}

void MediaSession::applySourceEnabled(Section* s) {
  const bool enabled = !s->source || s->source->enabled();
  if (s->sendVolume) g_object_set(s->sendVolume, "mute", gboolean(!enabled), nullptr);
  // No contrast and no colour: a flat black picture, which costs the encoder next to nothing.
  if (s->sendBlank)
    g_object_set(s->sendBlank, "contrast", enabled ? 1.0 : 0.0, "saturation", enabled ? 1.0 : 0.0, "brightness",
                 enabled ? 0.0 : -1.0, nullptr);
}

void MediaSession::buildEncoder(Section* s, const AudioProcessing& ap) {
  const sdp::Codec& c = *s->codec;
  const QString name = c.name.toUpper();
  const char* encoderName = name == QLatin1String("OPUS")   ? "opusenc"
                            : name == QLatin1String("PCMU") ? "mulawenc"
                                                            : "alawenc";
  const char* payName = name == QLatin1String("OPUS")   ? "rtpopuspay"
                        : name == QLatin1String("PCMU") ? "rtppcmupay"
                                                        : "rtppcmapay";

  GstElement* bin = gst_bin_new(nullptr);
  GstElement* src = makeElement("appsrc");
  GstCaps* caps = gst_caps_from_string(kCallAudioCaps);
  g_object_set(src, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "max-bytes",
               guint64(0), "max-time", guint64(100 * GST_MSECOND), "leaky-type", 2 /* downstream */, "block", FALSE,
               nullptr);
  gst_caps_unref(caps);
  GstElement* dsp = nullptr;
  if (ap.echoCancellation || ap.noiseSuppression || ap.autoGainControl) {
    dsp = makeElement("webrtcdsp");
    g_object_set(dsp, "probe", echoProbeName_.toUtf8().constData(), "echo-cancel", gboolean(ap.echoCancellation),
                 "noise-suppression", gboolean(ap.noiseSuppression), "gain-control", gboolean(ap.autoGainControl),
                 nullptr);
  }
  GstElement* volume = makeElement("volume");
  GstElement* convert = makeElement("audioconvert");
  GstElement* resample = makeElement("audioresample");
  GstElement* encoder = makeElement(encoderName);
  if (name == QLatin1String("OPUS")) {
    g_object_set(encoder, "bitrate", 32000, "inband-fec", TRUE, "packet-loss-percentage", 5, nullptr);
  }
  GstElement* pay = makeElement(payName);
  g_object_set(pay, "pt", guint(c.payloadType), nullptr);
  GstElement* valve = makeElement("valve");
  g_object_set(valve, "drop", gboolean(!s->sending), nullptr);

  gst_bin_add_many(GST_BIN(bin), src, volume, convert, resample, encoder, pay, valve, nullptr);
  if (dsp) {
    gst_bin_add(GST_BIN(bin), dsp);
    gst_element_link_many(src, dsp, volume, convert, resample, encoder, pay, valve, nullptr);
  } else {
    gst_element_link_many(src, volume, convert, resample, encoder, pay, valve, nullptr);
  }
  // The microphone's own level: before the track's mute.
  s->sendMeter.attach(volume);
  s->sendVolume = volume;
  attachSendBranch(s, bin, src, valve);
}

// The encoder branch's valve ends the bin; the bin feeds the section's pad of webrtcbin.
void MediaSession::attachSendBranch(Section* s, GstElement* bin, GstElement* appsrc, GstElement* valve) {
  GstPad* valveSrc = gst_element_get_static_pad(valve, "src");
  gst_element_add_pad(bin, gst_ghost_pad_new("src", valveSrc));
  gst_object_unref(valveSrc);
  gst_bin_add(GST_BIN(pipeline_), bin);
  GstPad* binSrc = gst_element_get_static_pad(bin, "src");
  if (gst_pad_link(binSrc, s->webrtcSink) != GST_PAD_LINK_OK) {
    base::mediaLogger().w(QStringLiteral("[Rtc] could not link the send branch of section %1").arg(s->index));
  }
  gst_object_unref(binSrc);
  gst_element_sync_state_with_parent(bin);
  s->sendBin = bin;
  s->sendValve = valve;
  s->sendBridge.setTarget(appsrc);
}

namespace {

// A bit rate that gives a sharp picture at the source's size and rate: about 0.06 bits a pixel, within
// what a call's link carries.
int videoBitrate(const VideoSourceChoice& v) {
  const double bits = 0.06 * double(v.maxWidth) * double(v.maxHeight) * double(std::max(v.maxFps, 1));
  return int(std::clamp(bits, 150e3, 2.5e6));
}

}  // namespace

void MediaSession::buildVideoEncoder(Section* s, const VideoSourceChoice& picture) {
  const sdp::Codec& c = *s->codec;
  const bool h264 = c.name.compare(QLatin1String("H264"), Qt::CaseInsensitive) == 0;
  const int bitrate = videoBitrate(picture);
  const int keyframeDistance = std::max(picture.maxFps, 1) * 3;
  GstElement* bin = gst_bin_new(nullptr);
  GstElement* src = makeElement("appsrc");
  GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420");
  // At most two pictures wait for the encoder; a slow encoder drops the oldest rather than adding delay.
  g_object_set(src, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "max-bytes",
               guint64(0), "max-buffers", guint64(2), "leaky-type", 2 /* downstream */, "block", FALSE, nullptr);
  gst_caps_unref(caps);
  GstElement* blank = makeElement("videobalance");
  GstElement* encoder = nullptr;
  GstElement* parse = nullptr;
  GstElement* pay = nullptr;
  if (h264) {
    const char* name = firstFactory({"openh264enc", "x264enc"});
    encoder = makeElement(name);
    if (!strcmp(name, "openh264enc")) {
      g_object_set(encoder, "bitrate", guint(bitrate), "gop-size", guint(keyframeDistance), nullptr);
      gst_util_set_object_arg(G_OBJECT(encoder), "complexity", "low");
      gst_util_set_object_arg(G_OBJECT(encoder), "rate-control", "bitrate");
    } else {
      g_object_set(encoder, "bitrate", guint(bitrate / 1000), "key-int-max", guint(keyframeDistance), nullptr);
      gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
      gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
    }
    parse = makeElement("h264parse");
    pay = makeElement("rtph264pay");
    g_object_set(pay, "config-interval", -1, nullptr);
    gst_util_set_object_arg(G_OBJECT(pay), "aggregate-mode", "zero-latency");
  } else {
    encoder = makeElement("vp8enc");
    // Real time: the fastest deadline, constant bit rate, no look-ahead, a key frame every few seconds
    // besides those the far end asks for. One thread: libvpx's worker threads wait by spinning, which on a
    // busy machine costs more than it saves (a tenth of the pictures at ten times the CPU).
    g_object_set(encoder, "deadline", gint64(1), "cpu-used", 4, "target-bitrate", bitrate, "keyframe-max-dist",
                 keyframeDistance, "lag-in-frames", 0, "buffer-size",
                 1000, "buffer-initial-size", 500, "buffer-optimal-size", 600, "undershoot", 95, "max-quantizer", 56,
                 nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cbr");
    gst_util_set_object_arg(G_OBJECT(encoder), "error-resilient", "default");
    pay = makeElement("rtpvp8pay");
    gst_util_set_object_arg(G_OBJECT(pay), "picture-id-mode", "15-bit");
  }
  g_object_set(pay, "pt", guint(c.payloadType), nullptr);
  GstElement* valve = makeElement("valve");
  g_object_set(valve, "drop", gboolean(!s->sending), nullptr);
  gst_bin_add_many(GST_BIN(bin), src, blank, encoder, pay, valve, nullptr);
  if (parse) {
    gst_bin_add(GST_BIN(bin), parse);
    gst_element_link_many(src, blank, encoder, parse, pay, valve, nullptr);
  } else {
    gst_element_link_many(src, blank, encoder, pay, valve, nullptr);
  }
  s->sendBlank = blank;
  attachSendBranch(s, bin, src, valve);
}

void MediaSession::setRemoteTrack(int index, const TrackPtr& track) {
  Section* s = section(index);
  if (!s) return;
  for (const auto& c : s->remoteConnections) QObject::disconnect(c);
  s->remoteConnections.clear();
  s->remote = track;
  if (track) {
    auto apply = [this, index] { applyRemoteTrack(index); };
    s->remoteConnections << connect(track.get(), &MediaStreamTrack::enabledChanged, this, apply)
                         << connect(track.get(), &MediaStreamTrack::volumeChanged, this, apply)
                         << connect(track.get(), &MediaStreamTrack::outputChanged, this,
                                    [this, index] { swapPlaybackSink(index); })
                         << connect(track.get(), &MediaStreamTrack::videoReceiverChanged, this,
                                    [this, index] { swapPlaybackSink(index); })
                         << connect(track.get(), &MediaStreamTrack::shownSizeChanged, this,
                                    [this, index] { swapPlaybackSink(index); });
  }
  applyRemoteTrack(index);
  swapPlaybackSink(index);
}

void MediaSession::applyRemoteTrack(int index) {
  Section* s = section(index);
  if (!s) return;
  const bool enabled = s->remote ? s->remote->enabled() : true;
  s->remoteEnabled = enabled;
  // A video branch just linked takes the size its pictures are shown at.
  if (s->video) return swapPlaybackSink(index);
  if (!s->recvVolume) return;
  const double volume = s->remote ? s->remote->volume() : 1.0;
  g_object_set(s->recvVolume, "volume", volume, "mute", gboolean(!enabled), nullptr);
  swapPlaybackSink(index);
}

// Plays the remote track on its output device (video: hands its pictures to its receiver) while a renderer
// holds it; otherwise it is decoded only.
void MediaSession::swapPlaybackSink(int index) {
  Section* s = section(index);
  if (!s) return;
  if (s->video) {
    std::shared_ptr<VideoFrameReceiver> receiver = s->remote ? s->remote->videoReceiver() : nullptr;
    std::lock_guard lock(s->playbackMutex);
    std::swap(s->frameReceiver, receiver);
    if (s->recvFit) s->recvFit->setShownSize(s->remote ? s->remote->shownSize() : QSize());
    return;
  }
  const std::optional<QString> output = s->remote ? s->remote->output() : std::nullopt;
  if (output == s->playbackDevice) return;
  s->playbackDevice = output;
  std::unique_ptr<AudioDevicePipe> next = output ? AudioDevicePipe::playback(*output) : nullptr;
  {
    std::lock_guard lock(s->playbackMutex);
    std::swap(s->playback, next);
  }
}

// The RTP session drops a far end that said goodbye (an RTCP BYE) or went quiet for a few seconds, and
// webrtcbin's report of what was received from it goes too. A stream once received stays reported, with the
// counts it reached and no level, so a far end that vanished reads as a flat count, not as no count at all.
void MediaSession::keepInboundReports(StatsReports& reports) {
  std::set<QString> present;
  for (const StatsReport& r : reports) {
    if (r.type != QLatin1String("inbound-rtp")) continue;
    inboundReports_[r.id] = r;
    present.insert(r.id);
  }
  for (const auto& [id, last] : inboundReports_) {
    if (present.count(id)) continue;
    StatsReport kept = last;
    kept.values.insert(QStringLiteral("audioLevel"), 0.0);
    reports << kept;
  }
}

std::optional<double> MediaSession::microphoneLevel() const {
  std::optional<double> level;
  for (const auto& s : sections_) {
    if (s->source && !s->video) level = s->sendBin ? s->sendMeter.level() : 0.0;
  }
  return level;
}

void MediaSession::getStats(std::function<void(StatsReports)> done) {
  runPromise("get-stats", nullptr, [this, done](const GstStructure* reply) {
    StatsReports reports;
    if (reply) {
      const int n = gst_structure_n_fields(reply);
      for (int i = 0; i < n; ++i) {
        const GValue* v = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, guint(i)));
        // The type's function, not GST_VALUE_HOLDS_STRUCTURE's variable: the media libraries are loaded on first
        // use, and only their functions can be reached before that.
        if (!v || !G_VALUE_HOLDS(v, gst_structure_get_type())) continue;
        const GstStructure* st = gst_value_get_structure(v);
        StatsReport r;
        GstWebRTCStatsType type{};
        gst_structure_get(st, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr);
        r.type = statsTypeName(int(type));
        r.id = QString::fromUtf8(gst_structure_get_string(st, "id"));
        gst_structure_foreach(
            st,
            [](GQuark field, const GValue* value, gpointer data) -> gboolean {
              static const GQuark typeField = g_quark_from_static_string("type");
              static const GQuark idField = g_quark_from_static_string("id");
              if (field == typeField || field == idField) return TRUE;
              const QVariant v = toVariant(value);
              if (v.isValid()) static_cast<StatsReport*>(data)->values.insert(statsKey(field), v);
              return TRUE;
            },
            &r);
        if (r.type == QLatin1String("inbound-rtp") || r.type == QLatin1String("outbound-rtp")) {
          r.values.insert(QStringLiteral("kind"), QStringLiteral("audio"));
          r.values.insert(QStringLiteral("mediaType"), QStringLiteral("audio"));
        }
        if (r.type == QLatin1String("inbound-rtp") && !sections_.empty()) {
          r.values.insert(QStringLiteral("audioLevel"), sections_.front()->recvMeter.level());
        }
        reports << r;
      }
    }
    keepInboundReports(reports);
    for (const auto& s : sections_) {
      if (!s->source) continue;
      StatsReport r;
      r.type = QStringLiteral("media-source");
      r.id = QStringLiteral("media-source-%1").arg(s->index);
      r.values = {{QStringLiteral("kind"), s->source->kind()}, {QStringLiteral("trackIdentifier"), s->source->id()}};
      if (!s->video) r.values.insert(QStringLiteral("audioLevel"), s->sendBin ? s->sendMeter.level() : 0.0);
      reports << r;
    }
    done(reports);
  });
}

}  // namespace tolvane::rtc

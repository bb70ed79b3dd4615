#include "platform/rtc/send_branches.h"

#include "base/media_log.h"
#include "platform/rtc/audio_device_pipe.h"
#include "platform/rtc/gst_support.h"
#include "platform/rtc/level_meter.h"
#include "platform/rtc/media_branches.h"
#include "platform/rtc/video_capture_pipe.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>

namespace tolvane::rtc {

namespace {

GstCaps* sendBranchCaps(const QList<sdp::Codec>& codecs) {
  GstCaps* caps = gst_caps_new_empty();
  for (const sdp::Codec& c : codecs) {
    GstStructure* s =
        gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, c.isVideo() ? "video" : "audio", "encoding-name",
                          G_TYPE_STRING, c.name.toUpper().toUtf8().constData(), "clock-rate", G_TYPE_INT, c.clockRate,
                          "payload", G_TYPE_INT, c.payloadType, nullptr);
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

// What an encoder branch is built for: a change of any of it builds another.
QString sendBranchKey(const sdp::Codec& c, const AudioProcessing& ap) {
  return QStringLiteral("%1/%2/%3%4%5")
      .arg(c.name)
      .arg(c.payloadType)
      .arg(int(ap.echoCancellation))
      .arg(int(ap.noiseSuppression))
      .arg(int(ap.autoGainControl));
}

QString sendBranchKey(const sdp::Codec& c, const VideoSourceChoice& v) {
  return QStringLiteral("%1/%2/%3x%4@%5").arg(c.name).arg(c.payloadType).arg(v.maxWidth).arg(v.maxHeight).arg(v.maxFps);
}

}  // namespace

// Device pipeline -> bridge -> encoder branch in the call pipeline -> the section's pad of webrtcbin.
struct SendBranches::Section {
  int index = 0;
  bool video = false;
  GstPad* webrtcSink = nullptr;
  std::optional<sdp::Codec> codec;
  bool announced = false;
  TrackPtr source;
  QMetaObject::Connection sourceEnabled;
  QMetaObject::Connection sourceEnded;
  BufferBridge bridge;
  std::unique_ptr<AudioDevicePipe> capture;
  std::unique_ptr<VideoCapturePipe> videoCapture;
  GstElement* bin = nullptr;
  GstElement* valve = nullptr;
  GstElement* volume = nullptr;  // audio: the track's mute
  GstElement* blank = nullptr;   // video: blanks the picture of a disabled track
  QString key;                   // what the encoder branch was built for
  std::atomic<bool> sending{false};
  LevelMeter meter;
};

SendBranches::SendBranches(GstElement* pipeline, GstElement* webrtc, QString echoProbeName)
    : pipeline_(pipeline), webrtc_(webrtc), echoProbeName_(std::move(echoProbeName)) {}

SendBranches::~SendBranches() = default;

SendBranches::Section* SendBranches::section(int index) {
  return index >= 0 && index < int(sections_.size()) ? sections_[size_t(index)].get() : nullptr;
}

void SendBranches::addSection(const QList<sdp::Codec>& codecs) {
  auto s = std::make_unique<Section>();
  s->index = int(sections_.size());
  if (codecs.isEmpty()) {
    sections_.push_back(std::move(s));
    return;
  }
  s->video = codecs.first().isVideo();
  // Unnamed: webrtcbin numbers the pads it makes for sections we do not carry from the same count.
  s->webrtcSink = gst_element_request_pad_simple(webrtc_, "sink_%u");
  GstWebRTCRTPTransceiver* trans = nullptr;
  g_object_get(s->webrtcSink, "transceiver", &trans, nullptr);
  if (trans) {
    GstCaps* caps = sendBranchCaps(codecs);
    g_object_set(trans, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
    gst_object_unref(trans);
  }
  sections_.push_back(std::move(s));
}

void SendBranches::addReceiveOnlySection() {
  auto s = std::make_unique<Section>();
  s->index = int(sections_.size());
  sections_.push_back(std::move(s));
}

void SendBranches::setCodec(int index, const sdp::Codec& codec) {
  Section* s = section(index);
  if (!s || !s->webrtcSink || (s->codec && *s->codec == codec)) return;
  s->codec = codec;
  rebuild(index);
}

void SendBranches::announceCodec(int index, const sdp::Codec& codec) {
  Section* s = section(index);
  if (!s || !s->webrtcSink || s->announced) return;
  s->announced = true;
  const QByteArray id = "tolvane-send-" + QByteArray::number(index);
  gst_pad_send_event(s->webrtcSink, gst_event_new_stream_start(id.constData()));
  GstCaps* caps = sendBranchCaps({codec});
  gst_pad_send_event(s->webrtcSink, gst_event_new_caps(caps));
  gst_caps_unref(caps);
}

void SendBranches::setSource(int index, const TrackPtr& track) {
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
    s->sourceEnded = connect(track.get(), &MediaStreamTrack::endedChanged, this, [this, index] { rebuild(index); });
  }
  rebuild(index);
}

void SendBranches::setSending(int index, bool sending) {
  Section* s = section(index);
  if (!s) return;
  s->sending = sending;
  if (s->valve) g_object_set(s->valve, "drop", gboolean(!sending), nullptr);
}

void SendBranches::rebuild(int index) {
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
                      : s->video ? sendBranchKey(*s->codec, picture)
                                 : sendBranchKey(*s->codec, processing);
  if (key != s->key) {
    drop(s);
    if (s->codec && s->video) {
      const SendChain chain = makeVideoSendChain(*s->codec, picture, s->sending);
      s->blank = chain.blank;
      attach(s, chain.bin, chain.appsrc, chain.valve);
    } else if (s->codec) {
      const SendChain chain = makeAudioSendChain(*s->codec, processing, echoProbeName_, s->sending);
      // The microphone's own level: before the track's mute.
      s->meter.attach(chain.volume);
      s->volume = chain.volume;
      attach(s, chain.bin, chain.appsrc, chain.valve);
    }
    s->key = s->bin ? key : QString();
  }
  s->meter.reset();
  if (!s->bin || !s->source || s->source->ended()) return;
  applySourceEnabled(s);
  Section* sec = s;
  if (!s->video) {
    s->capture = AudioDevicePipe::capture(s->source->deviceId(), [sec](GstBuffer* b) { sec->bridge.push(b); });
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
      picture, [sec](GstSample* sample) { sec->bridge.push(sample); }, end, &error);
  if (!s->videoCapture) end(error);
}

void SendBranches::drop(Section* s) {
  if (!s->bin) return;
  s->bridge.setTarget(nullptr);
  // Stopped before it is unlinked: setting it to NULL waits for its streaming thread, which would otherwise
  // be in the middle of an encode and a push into a pad that goes away (and report "not linked" as an error).
  // Its state is locked first: a state change of the pipeline (webrtcbin's run on a thread of their own)
  // could otherwise set it back to PLAYING before it is removed, and it was then disposed with
  // its appsrc thread still feeding the encoder.
  gst_element_set_locked_state(s->bin, TRUE);
  gst_element_set_state(s->bin, GST_STATE_NULL);
  GstPad* src = gst_element_get_static_pad(s->bin, "src");
  gst_pad_unlink(src, s->webrtcSink);
  gst_object_unref(src);
  gst_bin_remove(GST_BIN(pipeline_), s->bin);
  s->bin = s->valve = s->volume = s->blank = nullptr;
  s->key.clear();
}

void SendBranches::applySourceEnabled(Section* s) {
  const bool enabled = !s->source || s->source->enabled();
  if (s->volume) g_object_set(s->volume, "mute", gboolean(!enabled), nullptr);
  // No contrast and no colour: a flat black picture, which costs the encoder next to nothing.
  if (s->blank)
    g_object_set(s->blank, "contrast", enabled ? 1.0 : 0.0, "saturation", enabled ? 1.0 : 0.0, "brightness",
                 enabled ? 0.0 : -1.0, nullptr);
}

// The encoder branch's valve ends the bin; the bin feeds the section's pad of webrtcbin.
void SendBranches::attach(Section* s, GstElement* bin, GstElement* appsrc, GstElement* valve) {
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
  s->bin = bin;
  s->valve = valve;
  s->bridge.setTarget(appsrc);
}

std::optional<double> SendBranches::microphoneLevel() const {
  std::optional<double> level;
  for (const auto& s : sections_) {
    if (s->source && !s->video) level = s->bin ? s->meter.level() : 0.0;
  }
  return level;
}

QList<SessionStats::Source> SendBranches::sources() const {
  QList<SessionStats::Source> out;
  for (const auto& s : sections_) {
    if (!s->source) continue;
    out << SessionStats::Source{
        .section = s->index,
        .track = s->source,
        .level = s->video ? std::nullopt : std::optional<double>(s->bin ? s->meter.level() : 0.0)};
  }
  return out;
}

void SendBranches::stop() {
  for (auto& s : sections_) {
    QObject::disconnect(s->sourceEnabled);
    QObject::disconnect(s->sourceEnded);
    s->capture.reset();
    s->videoCapture.reset();
    s->bridge.setTarget(nullptr);
  }
}

void SendBranches::releasePads() {
  for (auto& s : sections_) {
    if (!s->webrtcSink) continue;
    gst_element_release_request_pad(webrtc_, s->webrtcSink);
    gst_object_unref(s->webrtcSink);
    s->webrtcSink = nullptr;
  }
}

}  // namespace tolvane::rtc

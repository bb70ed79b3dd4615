#include "platform/rtc/receive_branches.h"

#include "platform/rtc/audio_device_pipe.h"
#include "platform/rtc/gst_support.h"
#include "platform/rtc/level_meter.h"
#include "platform/rtc/media_branches.h"
#include "platform/rtc/video_fit.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>

namespace tolvane::rtc {

// The element pointers and the encoding are filled in by the streaming thread, under the branches' mutex.
struct ReceiveBranches::Section {
  int index = 0;
  bool video = false;
  GstElement* valve = nullptr;
  GstElement* volume = nullptr;
  QByteArray encoding;  // what the branch decodes
  std::atomic<bool> receiving{false};
  LevelMeter meter;
  TrackPtr remote;
  QList<QMetaObject::Connection> remoteConnections;
  std::mutex playbackMutex;
  std::unique_ptr<AudioDevicePipe> playback;
  std::optional<QString> playbackDevice;
  std::shared_ptr<VideoFrameReceiver> frameReceiver;  // video, under playbackMutex
  std::shared_ptr<VideoFit> fit;                      // video: the branch's scaler, under playbackMutex
  std::atomic<bool> remoteEnabled{true};
};

ReceiveBranches::ReceiveBranches(GstElement* pipeline, GstElement* echoProbe)
    : pipeline_(pipeline), echoProbe_(echoProbe) {}

ReceiveBranches::~ReceiveBranches() = default;

ReceiveBranches::Section* ReceiveBranches::section(int index) {
  return index >= 0 && index < int(sections_.size()) ? sections_[size_t(index)].get() : nullptr;
}

void ReceiveBranches::addSection(bool video) {
  auto s = std::make_unique<Section>();
  s->video = video;
  std::lock_guard lock(mutex_);
  s->index = int(sections_.size());
  sections_.push_back(std::move(s));
}

// Runs on a streaming thread: the pad must be linked before its first buffer, or the transport stops.
void ReceiveBranches::link(GstPad* pad) {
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
  if (s && s->valve && takeOver(pad, s, encoding)) return;
  if (s && s->video && !s->valve && (encoding == "VP8" || encoding == "H264")) {
    linkVideo(pad, s, encoding == "H264");
    s->encoding = encoding;
    return;
  }
  if (!s || s->video || s->valve) {
    // Media this layer does not play still has to go somewhere.
    discard(pad);
    return;
  }
  linkAudio(pad, s, encoding, mline);
}

void ReceiveBranches::linkAudio(GstPad* pad, Section* s, const QByteArray& encoding, int mline) {
  // Only the first section's audio feeds the echo canceller; calls have one audio section.
  const ReceiveChain chain =
      makeAudioReceiveChain(pipeline_, encoding, mline == 0 ? echoProbe_ : nullptr, s->receiving);
  if (!chain.sink) return discard(pad);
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
  gst_app_sink_set_callbacks(GST_APP_SINK(chain.sink), &callbacks, s, nullptr);
  // The far end's level as received, before our volume and mute.
  s->meter.attach(chain.volume);
  for (GstElement* e : chain.startOrder) gst_element_sync_state_with_parent(e);
  GstPad* valveSink = gst_element_get_static_pad(chain.valve, "sink");
  gst_pad_link(pad, valveSink);
  gst_object_unref(valveSink);
  s->valve = chain.valve;
  s->volume = chain.volume;
  s->encoding = encoding;
  announceStarted(mline);
}

// As the audio branch, the appsink handing each picture to the track's receiver while one is set.
void ReceiveBranches::linkVideo(GstPad* pad, Section* s, bool h264) {
  ReceiveChain chain = makeVideoReceiveChain(pipeline_, h264, s->receiving);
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
  gst_app_sink_set_callbacks(GST_APP_SINK(chain.sink), &callbacks, s, nullptr);
  for (GstElement* e : chain.startOrder) gst_element_sync_state_with_parent(e);
  {
    std::lock_guard lock(s->playbackMutex);
    s->fit = std::move(chain.fit);
  }
  GstPad* valveSink = gst_element_get_static_pad(chain.valve, "sink");
  gst_pad_link(pad, valveSink);
  gst_object_unref(valveSink);
  s->valve = chain.valve;
  announceStarted(s->index);
}

void ReceiveBranches::discard(GstPad* pad) {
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
bool ReceiveBranches::takeOver(GstPad* pad, Section* s, const QByteArray& encoding) {
  if (encoding.isEmpty() || encoding != s->encoding) return false;
  GstPad* valveSink = gst_element_get_static_pad(s->valve, "sink");
  if (GstPad* old = gst_pad_get_peer(valveSink)) {
    gst_pad_unlink(old, valveSink);
    discard(old);
    gst_object_unref(old);
  }
  // The old stream may have closed the branch with its end of stream (the RTP session lets a quiet source
  // go): past the valve, the branch starts afresh for the new one. The flush goes out of the valve's own
  // source pad, so that pad forgets the old segment too: the RTP session hands every stream the same
  // segment, and a pad that still holds it would not pass it on again, leaving the depayloader without one.
  GstPad* valveSrc = gst_element_get_static_pad(s->valve, "src");
  gst_pad_push_event(valveSrc, gst_event_new_flush_start());
  gst_pad_push_event(valveSrc, gst_event_new_flush_stop(TRUE));
  gst_object_unref(valveSrc);
  gst_pad_link(pad, valveSink);
  gst_object_unref(valveSink);
  announceStarted(s->index);
  return true;
}

void ReceiveBranches::announceStarted(int index) {
  postToQt(this, [this, index] {
    applyRemoteTrack(index);
    Q_EMIT mediaStarted(index);
  });
}

void ReceiveBranches::setReceiving(int index, bool receiving) {
  std::lock_guard lock(mutex_);
  Section* s = section(index);
  if (!s) return;
  s->receiving = receiving;
  if (s->valve) g_object_set(s->valve, "drop", gboolean(!receiving), nullptr);
}

void ReceiveBranches::setRemoteTrack(int index, const TrackPtr& track) {
  Section* s = section(index);
  if (!s) return;
  for (const auto& c : s->remoteConnections) QObject::disconnect(c);
  s->remoteConnections.clear();
  s->remote = track;
  if (track) {
    auto apply = [this, index] { applyRemoteTrack(index); };
    auto swap = [this, index] { swapPlayback(index); };
    s->remoteConnections << connect(track.get(), &MediaStreamTrack::enabledChanged, this, apply)
                         << connect(track.get(), &MediaStreamTrack::volumeChanged, this, apply)
                         << connect(track.get(), &MediaStreamTrack::outputChanged, this, swap)
                         << connect(track.get(), &MediaStreamTrack::videoReceiverChanged, this, swap)
                         << connect(track.get(), &MediaStreamTrack::shownSizeChanged, this, swap);
  }
  applyRemoteTrack(index);
  swapPlayback(index);
}

void ReceiveBranches::applyRemoteTrack(int index) {
  Section* s = section(index);
  if (!s) return;
  const bool enabled = s->remote ? s->remote->enabled() : true;
  s->remoteEnabled = enabled;
  // A video branch just linked takes the size its pictures are shown at.
  if (s->video) return swapPlayback(index);
  if (!s->volume) return;
  const double volume = s->remote ? s->remote->volume() : 1.0;
  g_object_set(s->volume, "volume", volume, "mute", gboolean(!enabled), nullptr);
  swapPlayback(index);
}

// Plays the remote track on its output device (video: hands its pictures to its receiver) while a renderer
// holds it; otherwise it is decoded only.
void ReceiveBranches::swapPlayback(int index) {
  Section* s = section(index);
  if (!s) return;
  if (s->video) {
    std::shared_ptr<VideoFrameReceiver> receiver = s->remote ? s->remote->videoReceiver() : nullptr;
    std::lock_guard lock(s->playbackMutex);
    std::swap(s->frameReceiver, receiver);
    if (s->fit) s->fit->setShownSize(s->remote ? s->remote->shownSize() : QSize());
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

std::optional<double> ReceiveBranches::firstSectionLevel() const {
  if (sections_.empty()) return std::nullopt;
  return sections_.front()->meter.level();
}

void ReceiveBranches::stop() {
  for (auto& s : sections_) {
    for (const auto& c : s->remoteConnections) QObject::disconnect(c);
    s->remoteConnections.clear();
  }
  // Disconnecting from webrtcbin does not wait for a pad-added handler already running on a streaming
  // thread; this lock does, and the flag keeps any later one from adding elements while the pipeline goes
  // down.
  std::lock_guard lock(mutex_);
  stopped_ = true;
}

void ReceiveBranches::releasePlayback() {
  for (auto& s : sections_) {
    std::lock_guard lock(s->playbackMutex);
    s->playback.reset();
    s->frameReceiver.reset();
  }
}

}  // namespace tolvane::rtc

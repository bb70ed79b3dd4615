#include "platform/media/clip_player.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QMetaObject>

#include "platform/rtc/gst_support.h"

namespace tolvane::media {

namespace {

constexpr GstClockTime kPoll = 10 * GST_MSECOND;

// appsrc ! audioconvert ! audioresample ! pulsesink, fed the whole clip at once; null when an element is
// missing. The output converts the clip to whatever the device plays.
GstElement* clipPipeline(const PcmClip& clip, const QString& device) {
  GstElement* pipeline = gst_pipeline_new("tolvane-clip");
  GstElement* src = gst_element_factory_make("appsrc", "clip");
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
  if (!src || !convert || !resample || !sink) {
    for (GstElement* e : {src, convert, resample, sink}) {
      if (e) gst_object_unref(e);
    }
    gst_object_unref(pipeline);
    return nullptr;
  }
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                      "interleaved", "rate", G_TYPE_INT, int(clip.sampleRate), "channels", G_TYPE_INT,
                                      int(clip.channels), nullptr);
  g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
  gst_caps_unref(caps);
  if (!device.isEmpty()) g_object_set(sink, "device", device.toUtf8().constData(), nullptr);
  gst_bin_add_many(GST_BIN(pipeline), src, convert, resample, sink, nullptr);
  gst_element_link_many(src, convert, resample, sink, nullptr);
  return pipeline;
}

// The whole clip as one buffer, then the end of the stream; appsrc takes buffers once it has started.
void feed(GstElement* pipeline, const PcmClip& clip) {
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "clip");
  GstBuffer* buffer = gst_buffer_new_memdup(clip.samples.constData(), gsize(clip.samples.size()));
  const guint64 frames = guint64(clip.samples.size()) / guint64(clip.blockAlign());
  GST_BUFFER_PTS(buffer) = 0;
  GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(frames, GST_SECOND, clip.sampleRate);
  gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
  gst_app_src_end_of_stream(GST_APP_SRC(src));
  gst_object_unref(src);
}

}  // namespace

// GStreamer starts with the first clip, not with the player: players are made while the program composes
// itself, before its first frame, which must not wait for GStreamer's plugin registry.
ClipPlayer::ClipPlayer(QObject* parent) : QObject(parent) {}

// The workers end before the object they report to.
ClipPlayer::~ClipPlayer() { workers_.end(); }

void ClipPlayer::stop() { workers_.supersede(); }

bool ClipPlayer::start(PcmClip clip, const QString& device) {
  if (clip.blockAlign() <= 0 || clip.sampleRate == 0) return false;
  clip.samples.truncate(clip.samples.size() - clip.samples.size() % clip.blockAlign());
  if (clip.samples.isEmpty()) return false;
  return workers_.start(
      [this, clip = std::move(clip), device](quint32 generation) { render(clip, device, generation); });
}

// On the worker thread: plays until the clip's end, an error of the output, or a newer generation.
void ClipPlayer::render(const PcmClip& clip, const QString& device, quint32 generation) {
  rtc::ensureGstreamer();
  if (GstElement* pipeline = clipPipeline(clip, device)) {
    GstBus* bus = gst_element_get_bus(pipeline);
    bool running = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    if (running) feed(pipeline, clip);
    while (running && workers_.isCurrent(generation)) {
      if (GstMessage* m = gst_bus_timed_pop_filtered(bus, kPoll, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
        gst_message_unref(m);
        running = false;
      }
    }
    gst_object_unref(bus);
    rtc::releasePipeline(pipeline);
  }
  // A device that refused the clip ends it too: the application hears of it the same way.
  if (!workers_.isCurrent(generation)) return;
  QMetaObject::invokeMethod(
      this,
      [this, generation] {
        if (workers_.isCurrent(generation)) Q_EMIT finished();
      },
      Qt::QueuedConnection);
}

}  // namespace tolvane::media
